// SPDX-License-Identifier: Apache-2.0
#include "key_store_service.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace coproc {

namespace {

namespace fs = std::filesystem;

// Seconds in one day; make_cert moves a new certificate's notBefore this far back from the signing
// time.
constexpr long kDay = 24 * 60 * 60;
// Validity in days for X509_time_adj_ex: 30 * 365 = 10950 days, with leap days not counted.
constexpr int kCaDays = 30 * 365;
// 20 * 365 = 7300 days, so the device certificate ends well before the CA that issued it.
constexpr int kDeviceDays = 20 * 365;
constexpr const char* kOrganisation = "VORN";
constexpr const char* kCaName = "VORN Bar simulator CA";
// Passed to write_file: owner read and write only for the private key, readable by all for the two
// certificates.
constexpr mode_t kKeyFileMode = 0600;
constexpr mode_t kCertFileMode = 0644;

// Deleters for std::unique_ptr, so every OpenSSL object is freed on each early return in
// make_cert, load, create and answer.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Little-endian: the bytes 01 02 03 04 read as 0x04030201.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of read_u32, lowest byte first; Type::Error becomes four 0xFF bytes.
void put_u32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Builds an answer in the shared layout; bytes 9..11 stay zero from the vector's fill. A 500-byte
// certificate gives a 512-byte message with type 3 and size 500. data may be null only when size
// is 0, as in refuse.
std::vector<uint8_t> message(KeyStoreService::Type type, uint8_t slot, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(KeyStoreService::kHeaderSize + size, 0);
    put_u32(out.data(), static_cast<uint32_t>(type));
    put_u32(out.data() + 4, static_cast<uint32_t>(size));
    out[8] = slot;
    if (size > 0) {
        std::memcpy(out.data() + KeyStoreService::kHeaderSize, data, size);
    }
    return out;
}

// Reads the whole file as bytes; false only when it cannot be opened or a read fails, so an empty
// file counts as present and later fails to parse in load.
bool read_file(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

// Written under a temporary name and renamed, so a file is either whole or absent.
bool write_file(const fs::path& path, const std::string& text, mode_t mode) {
    // The temporary sits beside the target in the same folder, and fs::rename replaces an existing
    // target in one step.
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // The mode given to open() is only used for a new file; an old temporary keeps its own.
    bool ok = fchmod(fd, mode) == 0;
    // write may take fewer bytes than asked, so it loops; EINTR retries, while a zero or any other
    // negative result ends the loop as a failure.
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // fsync is evaluated before ok, so it runs even after a failed write, and close always runs;
    // ok keeps any earlier failure.
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) {
        fs::rename(temporary, path, error);
    }
    // On any failure the temporary is removed and an existing target file is left untouched.
    if (!ok || error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// Copies what was written into a memory BIO; a zero or negative size gives an empty string.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// The first i2d_X509 call only measures the DER length; the second writes into the buffer. An
// empty vector on failure is rejected by load's size check.
std::vector<uint8_t> der_of(X509* cert) {
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0) {
        return {};
    }
    std::vector<uint8_t> der(static_cast<size_t>(size));
    uint8_t* out = der.data();
    i2d_X509(cert, &out);
    return der;
}

// Null when the buffer BIO cannot be made or the text holds no PEM certificate; only the first
// certificate in the text is read.
Cert parse_cert(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Only an EC key on the group named prime256v1 (P-256) passes; another type or curve makes load
// give up on the stored set.
bool is_p256(EVP_PKEY* key) {
    char group[32] = {};
    size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof(group), &length) == 1 &&
           std::strcmp(group, "prime256v1") == 0;
}

// Builds one extension from its text form with no configuration database; the issuer supplies the
// key id that the authority key identifier copies. The local extension is freed whether or not
// adding it succeeded.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) {
        return false;
    }
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// issuer and issuer_key are null for the self-signed CA.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, int days, X509* issuer, EVP_PKEY* issuer_key) {
    // Each failed step returns null, and the unique_ptrs free what was made so far.
    Cert cert(X509_new());
    std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
    // 63 random bits keep the serial positive and within eight DER bytes.
    if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(cert.get()), days, 0, nullptr) == nullptr ||
        X509_set_pubkey(cert.get(), key) != 1) {
        return nullptr;
    }
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(kOrganisation), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                                   0) != 1) {
        return nullptr;
    }
    // A null issuer selects the CA: it names itself as issuer and signs with its own key;
    // otherwise the certificate takes the CA's subject as issuer and is signed with issuer_key.
    const bool is_ca = issuer == nullptr;
    X509* signer = is_ca ? cert.get() : issuer;
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) {
        return nullptr;
    }
    // The subject key id first: the authority key id of a self-signed certificate is read from it.
    bool ok = add_extension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // pathlen:0 lets the CA sign only end-entity certificates; the device certificate is limited
    // to digital signatures for TLS client authentication.
    if (is_ca) {
        ok = ok && add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             add_extension(cert.get(), signer, NID_ext_key_usage, "clientAuth");
    }
    // X509_sign returns the signature's length, so zero or less means failure; SHA-256 with an EC
    // key gives ecdsa-with-SHA256.
    if (!ok || X509_sign(cert.get(), is_ca ? key : issuer_key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

} // namespace

// Built in full before m_keys takes it in load and create, so a non-null m_keys always has a key
// and both certificates.
struct KeyStoreService::Keys {
    Pkey key;
    std::vector<uint8_t> device_cert; // DER, slot 1
    std::vector<uint8_t> ca_cert;     // DER, slot 0
};

KeyStoreService::KeyStoreService(fs::path folder, std::string common_name, LogFn log)
    : m_folder(std::move(folder)), m_common_name(std::move(common_name)), m_log(std::move(log)) {}

KeyStoreService::~KeyStoreService() = default;

// Clearing first means a failed open leaves m_keys null and answer refuses every request; the
// mutex makes a frame that arrives meanwhile wait.
bool KeyStoreService::open() {
    std::lock_guard lock(m_mutex);
    m_keys.reset();
    if (load()) {
        return true;
    }
    if (create()) {
        if (m_log) {
            m_log("key store: made a new device key and certificates in " + m_folder.string());
        }
        return true;
    }
    if (m_log) {
        m_log("key store: cannot keep keys in " + m_folder.string() + "; every request will be refused");
    }
    return false;
}

// The key file is read first: when it is absent nothing is logged, while a key without both
// certificate files is reported before the set is replaced.
bool KeyStoreService::load() {
    std::string key_pem;
    std::string device_pem;
    std::string ca_pem;
    const bool present = read_file(m_folder / kKeyFile, key_pem);
    if (!present || !read_file(m_folder / kDeviceCertFile, device_pem) ||
        !read_file(m_folder / kCaCertFile, ca_pem)) {
        if (present && m_log) {
            m_log("key store: a certificate file is missing; replacing the set");
        }
        return false;
    }
    Bio bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    Cert device = parse_cert(device_pem);
    Cert ca = parse_cert(ca_pem);
    auto keys = std::make_unique<Keys>();
    // The device certificate must carry this key and be issued by the CA of slot 0; both must fit one
    // message.
    if (key && device && ca && is_p256(key.get()) && X509_check_private_key(device.get(), key.get()) == 1 &&
        X509_verify(device.get(), X509_get0_pubkey(ca.get())) == 1) {
        keys->device_cert = der_of(device.get());
        keys->ca_cert = der_of(ca.get());
        if (!keys->device_cert.empty() && keys->device_cert.size() <= kMaxData && !keys->ca_cert.empty() &&
            keys->ca_cert.size() <= kMaxData) {
            keys->key = std::move(key);
            m_keys = std::move(keys);
            return true;
        }
    }
    // Reached for an unparsable file, a key that is not P-256, a certificate that does not match
    // the key or the CA, or a DER certificate over kMaxData; open then makes a new set over the
    // old files.
    if (m_log) {
        m_log("key store: the stored key and certificates do not fit together; replacing them");
    }
    return false;
}

bool KeyStoreService::create() {
    std::error_code error;
    // An existing folder is not an error for create_directories.
    fs::create_directories(m_folder, error);
    if (error) {
        return false;
    }
    // The CA key only lives long enough to issue the device certificate.
    Pkey ca_key(EVP_EC_gen("P-256"));
    Pkey key(EVP_EC_gen("P-256"));
    if (!ca_key || !key) {
        return false;
    }
    Cert ca = make_cert(ca_key.get(), kCaName, kCaDays, nullptr, nullptr);
    Cert device = ca ? make_cert(key.get(), m_common_name, kDeviceDays, ca.get(), ca_key.get()) : nullptr;
    // All three PEM texts are made in memory first, so no file is written unless every encoding
    // succeeds.
    Bio key_pem(BIO_new(BIO_s_mem()));
    Bio device_pem(BIO_new(BIO_s_mem()));
    Bio ca_pem(BIO_new(BIO_s_mem()));
    if (!device || !key_pem || !device_pem || !ca_pem ||
        PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(device_pem.get(), device.get()) != 1 ||
        PEM_write_bio_X509(ca_pem.get(), ca.get()) != 1) {
        return false;
    }
    // The key goes last: a set without it is recognised as incomplete and made again.
    if (!write_file(m_folder / kCaCertFile, bio_text(ca_pem.get()), kCertFileMode) ||
        !write_file(m_folder / kDeviceCertFile, bio_text(device_pem.get()), kCertFileMode) ||
        !write_file(m_folder / kKeyFile, bio_text(key_pem.get()), kKeyFileMode)) {
        return false;
    }
    auto keys = std::make_unique<Keys>();
    keys->device_cert = der_of(device.get());
    keys->ca_cert = der_of(ca.get());
    keys->key = std::move(key);
    m_keys = std::move(keys);
    return true;
}

// The answer is built under the mutex but sent after it is released, so send never runs with the
// lock held. Each frame gets exactly one answer, an error answer included.
void KeyStoreService::on_frame(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    {
        std::lock_guard lock(m_mutex);
        out = answer(data, size);
    }
    if (!send(out.data(), out.size()) && m_log) {
        m_log("key store: the link refused an answer");
    }
}

// Checks run in order (length, announced size, keys present, type, slot) and the first failure
// decides the refusal. A 12-byte sign request for slot 1 announcing 0 bytes passes every check and
// signs empty data.
std::vector<uint8_t> KeyStoreService::answer(const uint8_t* data, size_t size) {
    // Under 12 bytes there is no slot to echo, so the error carries slot 0.
    if (size < kHeaderSize) {
        return refuse(0, "a " + std::to_string(size) + "-byte request");
    }
    const uint32_t type = read_u32(data);
    const uint32_t data_size = read_u32(data + 4);
    const uint8_t slot = data[8];
    // The announced size must match exactly: a 20-byte request must announce 8 bytes.
    if (data_size > kMaxData || size != kHeaderSize + data_size) {
        return refuse(slot, "a " + std::to_string(size) + "-byte request announcing " +
                                std::to_string(data_size) + " bytes of data");
    }
    if (!m_keys) {
        return refuse(slot, "a request: no keys");
    }
    if (type == static_cast<uint32_t>(Type::CertRequest)) {
        if (data_size != 0) {
            return refuse(slot, "a certificate request with data");
        }
        if (slot == kDeviceSlot) {
            return message(Type::CertResponse, slot, m_keys->device_cert.data(), m_keys->device_cert.size());
        }
        if (slot == kCaSlot) {
            return message(Type::CertResponse, slot, m_keys->ca_cert.data(), m_keys->ca_cert.size());
        }
        return refuse(slot, "a certificate request for slot " + std::to_string(slot));
    }
    if (type == static_cast<uint32_t>(Type::SignRequest)) {
        if (slot != kDeviceSlot) {
            return refuse(slot, "a sign request for slot " + std::to_string(slot));
        }
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
        // 2 * 64 + 16 = 144 bytes, more than a DER P-256 signature needs; length goes in as the
        // buffer size and comes back as the signature's length.
        uint8_t signature[EVP_MAX_MD_SIZE * 2 + 16];
        size_t length = sizeof(signature);
        // An empty data block is signed too; EVP wants a valid pointer for it.
        const uint8_t* input = data_size > 0 ? data + kHeaderSize : signature;
        // EVP_DigestSign hashes with SHA-256 and signs in one call; the DER result varies in
        // length from one signature to the next.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_keys->key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), signature, &length, input, data_size) != 1) {
            return refuse(slot, "a sign request: signing failed");
        }
        return message(Type::SignResponse, slot, signature, length);
    }
    // Responses and errors sent as requests end here as well.
    return refuse(slot, "a request of type " + std::to_string(type));
}

// Only the reason is logged, never key material; the error answer has no data and keeps the
// request's slot.
std::vector<uint8_t> KeyStoreService::refuse(uint8_t slot, const std::string& why) {
    if (m_log) {
        m_log("key store: refused " + why);
    }
    return message(Type::Error, slot, nullptr, 0);
}

} // namespace coproc

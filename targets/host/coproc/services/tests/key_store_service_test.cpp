// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "key_store_service.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using coproc::KeyStoreService;
using Type = KeyStoreService::Type;
using Bytes = std::vector<uint8_t>;

// Deleter that lets a unique_ptr own an X509 from d2i_X509 and free it with X509_free. unique_ptr
// never calls it for a null pointer, so a failed parse yields an empty Cert and nothing is freed.
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Builds a raw request: a 12-byte header followed by data. The header holds type in bytes 0 to 3,
// announced size in bytes 4 to 7 (both least significant byte first), slot at byte 8, and zeros in
// bytes 9 to 11. data_size lets a case announce a size other than the real one; request(0, 1, {1,
// 2, 3}, 4) announces 4 but carries 3 bytes.
Bytes request(uint32_t type, uint8_t slot, const Bytes& data, std::optional<uint32_t> data_size = {}) {
    // Sized once and copied into: g++ 12 at -O3 sees a false out-of-bounds copy in vector::insert here.
    Bytes out(12 + data.size(), 0);
    const uint32_t size = data_size.value_or(static_cast<uint32_t>(data.size()));
    // Shifting by 8 * i stores each field little-endian, so type 2 becomes bytes 02 00 00 00.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(type >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    out[8] = slot;
    std::copy(data.begin(), data.end(), out.begin() + 12);
    return out;
}

// Reads a little-endian 32-bit value at offset at. The caller must keep at + 3 inside bytes; ask
// does this by checking the 12-byte minimum before reading.
uint32_t u32(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A decoded reply: header type, slot byte and the payload after the header. ask returns it
// default-constructed (type 0, slot 0, no data) when the reply is missing or shorter than the
// header.
struct Answer {
    uint32_t type = 0;
    uint8_t slot = 0;
    Bytes data;
};

// Parses exactly one DER certificate and fails the test if bytes remain after it. A parse failure
// returns a null Cert, which callers check with ASSERT_TRUE.
Cert parse_der(const Bytes& der) {
    const uint8_t* p = der.data();
    Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(p, der.data() + der.size()) << "trailing bytes after the certificate";
    return cert;
}

// Verifies a SHA-256 digest signature over data with the certificate's public key. Any OpenSSL
// failure, including a wrong signature, gives false, and the context is freed on both paths.
bool verifies(X509* cert, const Bytes& data, const Bytes& signature) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)) == 1 &&
                    EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

class KeyStoreServiceTest : public testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX inside pattern, so after the call pattern holds the path of the
    // new folder, giving each test its own folder.
    void SetUp() override {
        char pattern[] = "/tmp/coproc_key_store_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_tmp, error);
    }

    // The capture is attached before open is called, and open must succeed. The test that expects
    // open to fail builds its store by hand instead.
    std::unique_ptr<KeyStoreService> open_store(const fs::path& folder) {
        auto store = std::make_unique<KeyStoreService>(folder, "vornbar-test", m_log.fn());
        store->attach(m_capture.fn());
        EXPECT_TRUE(store->open());
        return store;
    }

    // One request, one answer: exactly 12 bytes plus the data it announces, on channel 7.
    Answer ask(KeyStoreService& store, const Bytes& bytes) {
        (void)m_capture.take();
        // The take just above emptied the capture, so only frames caused by this request are
        // counted.
        store.on_frame(bytes.data(), bytes.size());
        const std::vector<coproc_test::Sent> sent = m_capture.take();
        EXPECT_EQ(sent.size(), 1U);
        if (sent.size() != 1) {
            return {};
        }
        // Every key store reply is expected on channel 7.
        EXPECT_EQ(sent[0].channel, 7);
        const Bytes& out = sent[0].data;
        EXPECT_GE(out.size(), 12U);
        // 812 is the 12-byte header plus 800, the largest data block the sign test sends.
        EXPECT_LE(out.size(), 812U);
        if (out.size() < 12) {
            return {};
        }
        // The announced size must equal the payload length, and header bytes 9 to 11 must be zero,
        // the same layout request builds.
        EXPECT_EQ(out.size(), 12 + u32(out, 4));
        EXPECT_EQ(out[9] | out[10] | out[11], 0);
        return {u32(out, 0), out[8], Bytes(out.begin() + 12, out.end())};
    }

    // A type-2 request with no data asks for a slot's certificate. Slot 0 returns the CA
    // certificate and slot 1 the device certificate in these tests.
    Cert cert(KeyStoreService& store, uint8_t slot) {
        const Answer answer = ask(store, request(2, slot, {}));
        EXPECT_EQ(answer.type, static_cast<uint32_t>(Type::CertResponse));
        EXPECT_EQ(answer.slot, slot);
        return parse_der(answer.data);
    }

    fs::path m_tmp;
    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
};

TEST_F(KeyStoreServiceTest, SignatureVerifiesWithTheDeviceCertificateOnly) {
    auto store = open_store(m_tmp / "coproc");
    Cert device = cert(*store, 1);
    Cert ca = cert(*store, 0);
    ASSERT_TRUE(device && ca);

    // What TLS 1.3 signs: 64 spaces, the context string, a zero byte and a 32-byte transcript hash.
    std::string text(64, ' ');
    text += "TLS 1.3, client CertificateVerify";
    // Appending the char adds a real zero byte. A zero inside a string literal would end the
    // appended text instead.
    text += '\0';
    text.append(32, '\xA5');
    // content is 64 + 33 + 1 + 32 = 130 bytes.
    const Bytes content(text.begin(), text.end());
    // Type 0 is a sign request on slot 1, the device key.
    const Answer answer = ask(*store, request(0, 1, content));
    ASSERT_EQ(answer.type, static_cast<uint32_t>(Type::SignResponse));
    EXPECT_EQ(answer.slot, 1);
    EXPECT_TRUE(verifies(device.get(), content, answer.data));
    // The CA key must not verify, so the signature was made with the device key.
    EXPECT_FALSE(verifies(ca.get(), content, answer.data));
    Bytes altered = content;
    // Flipping one bit of the last hash byte must make the same signature fail.
    altered.back() ^= 1;
    EXPECT_FALSE(verifies(device.get(), altered, answer.data));

    // The largest and the smallest data blocks.
    const Bytes largest(800, 0x3C);
    const Answer large = ask(*store, request(0, 1, largest));
    ASSERT_EQ(large.type, static_cast<uint32_t>(Type::SignResponse));
    EXPECT_TRUE(verifies(device.get(), largest, large.data));
    // Empty data is still signed and must verify.
    const Answer empty = ask(*store, request(0, 1, {}));
    ASSERT_EQ(empty.type, static_cast<uint32_t>(Type::SignResponse));
    EXPECT_TRUE(verifies(device.get(), {}, empty.data));
}

// OpenSSL's own chain check, as a broker would run it on the client certificate.
TEST_F(KeyStoreServiceTest, DeviceCertificateChainsToSlotZeroForClientUse) {
    // The store opens on the mkdtemp folder itself, which already exists.
    auto store = open_store(m_tmp);
    Cert device = cert(*store, 1);
    Cert ca = cert(*store, 0);
    ASSERT_TRUE(device && ca);

    EVP_PKEY* key = X509_get0_pubkey(device.get());
    char group[32] = {};
    size_t length = 0;
    // The group name of the device public key is written into group; prime256v1 is OpenSSL's name
    // for the P-256 curve.
    ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof(group), &length), 1);
    EXPECT_STREQ(group, "prime256v1");

    X509_STORE* trust = X509_STORE_new();
    // The CA from slot 0 is the only trust anchor, so the chain must end there.
    X509_STORE_add_cert(trust, ca.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, trust, device.get(), nullptr), 1);
    // With the SSL client purpose set, X509_verify_cert also checks the certificate's purpose for
    // client use.
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_CLIENT);
    const int verified = X509_verify_cert(ctx);
    // On failure the message carries OpenSSL's reason for the verify error.
    EXPECT_EQ(verified, 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(trust);
}

TEST_F(KeyStoreServiceTest, KeysPersistAcrossInstancesOnOneFolder) {
    // Neither folder exists yet, so the store must create both levels.
    const fs::path folder = m_tmp / "state" / "coproc";
    auto first = open_store(folder);
    const Answer first_cert = ask(*first, request(2, 1, {}));
    const Answer first_ca = ask(*first, request(2, 0, {}));
    // The first instance is destroyed before the second opens the same folder.
    first.reset();

    struct stat info {};
    ASSERT_EQ(stat((folder / KeyStoreService::kKeyFile).c_str(), &info), 0);
    // Only the owner may read and write the key file.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    auto second = open_store(folder);
    // The second instance returning identical certificates shows the set was loaded, not made
    // again.
    EXPECT_EQ(ask(*second, request(2, 1, {})).data, first_cert.data);
    EXPECT_EQ(ask(*second, request(2, 0, {})).data, first_ca.data);
    const Bytes data = {'h', 'e', 'l', 'l', 'o'};
    const Answer signature = ask(*second, request(0, 1, data));
    // A signature from the second instance must verify with the first instance's certificate.
    EXPECT_TRUE(verifies(parse_der(first_cert.data).get(), data, signature.data));

    const std::string log = m_log.all();
    // The log must never contain the PEM marker text of a private key.
    EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
    EXPECT_NE(log.find("made a new device key"), std::string::npos); // only the first instance made one
    // Combined with the check above, find equal to rfind means the message appears exactly once.
    EXPECT_EQ(log.find("made a new device key"), log.rfind("made a new device key"));
}

TEST_F(KeyStoreServiceTest, BrokenOrMismatchedSetIsReplaced) {
    const fs::path folder = m_tmp / "coproc";
    Bytes original;
    {
        auto store = open_store(folder);
        // The scope closes this store before any file is damaged.
        original = ask(*store, request(2, 1, {})).data;
    }
    const fs::path other = m_tmp / "other";
    // A second, independent set in other supplies foreign key and CA files; reset closes that
    // store at once.
    open_store(other).reset();

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // Cases run in order on the same folder. Each loop opens a store that must replace the damaged
    // set, and original is then updated, so the next case compares against the set just made.
    const Case cases[] = {
        {"key garbled", [&] { std::ofstream(folder / KeyStoreService::kKeyFile) << "garbage"; }},
        {"key of another set",
         [&] {
             fs::copy_file(other / KeyStoreService::kKeyFile, folder / KeyStoreService::kKeyFile,
                           fs::copy_options::overwrite_existing);
         }},
        {"CA of another set",
         [&] {
             fs::copy_file(other / KeyStoreService::kCaCertFile, folder / KeyStoreService::kCaCertFile,
                           fs::copy_options::overwrite_existing);
         }},
        {"certificate missing", [&] { fs::remove(folder / KeyStoreService::kDeviceCertFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        auto store = open_store(folder);
        Cert device = cert(*store, 1);
        ASSERT_TRUE(device);
        // A device certificate that differs from the one before the damage shows the whole set was
        // made again.
        EXPECT_NE(ask(*store, request(2, 1, {})).data, original);
        const Bytes data = {1, 2, 3};
        EXPECT_TRUE(verifies(device.get(), data, ask(*store, request(0, 1, data)).data));
        original = ask(*store, request(2, 1, {})).data;
    }
}

TEST_F(KeyStoreServiceTest, BadRequestsGetTheErrorAnswer) {
    auto store = open_store(m_tmp);
    // eleven is one byte short of the 12-byte header.
    Bytes eleven = request(2, 1, {});
    eleven.pop_back();
    struct Case {
        const char* what;
        Bytes bytes;
        uint8_t slot;
    };
    // The third field is the slot the error answer must echo. Input too short to hold a slot byte
    // is answered with slot 0.
    const Case cases[] = {
        {"empty", {}, 0},
        {"shorter than the header", eleven, 0},
        {"data shorter than announced", request(0, 1, {1, 2, 3}, 4), 1},
        {"data longer than announced", request(0, 1, {1, 2, 3}, 2), 1},
        {"more than 800 bytes of data", request(0, 1, Bytes(801, 7)), 1},
        {"size overflowing the length", request(0, 1, {}, 0xFFFFFFF4), 1},
        {"sign with the CA slot", request(0, 0, {1}), 0},
        {"sign with an unknown slot", request(0, 9, {1}), 9},
        {"certificate of an unknown slot", request(2, 2, {}), 2},
        {"certificate request with data", request(2, 1, {1}), 1},
        {"a response type", request(1, 1, {}), 1},
        {"an error type", request(0xFFFFFFFF, 1, {}), 1},
        {"unknown type", request(7, 1, {}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = ask(*store, c.bytes);
        EXPECT_EQ(answer.type, static_cast<uint32_t>(Type::Error));
        EXPECT_EQ(answer.slot, c.slot);
        EXPECT_TRUE(answer.data.empty());
    }
    // The store still serves good requests afterwards.
    EXPECT_TRUE(cert(*store, 1));
}

TEST_F(KeyStoreServiceTest, UnusableFolderRefusesEveryRequest) {
    // A regular file at m_tmp/file means no folder can be made beneath it, so open fails.
    std::ofstream(m_tmp / "file") << "not a folder";
    KeyStoreService store(m_tmp / "file" / "coproc", "vornbar-test", m_log.fn());
    store.attach(m_capture.fn());
    EXPECT_FALSE(store.open());
    // ask still expects exactly one reply, so a store that failed to open answers Error rather
    // than staying silent.
    EXPECT_EQ(ask(store, request(2, 1, {})).type, static_cast<uint32_t>(Type::Error));
    EXPECT_EQ(ask(store, request(0, 1, {1})).type, static_cast<uint32_t>(Type::Error));
    EXPECT_NE(m_log.all().find("cannot keep keys"), std::string::npos);
}

} // namespace

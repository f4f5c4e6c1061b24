// SPDX-License-Identifier: Apache-2.0
// AES-256-GCM sealing of stored secrets with a key derived from the device key.

#include "secret_box.h"

#include "kivo_hal_device_key.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <string.h>

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
// The prefix's length without the terminator that sizeof counts; "enc1:" gives 5.
constexpr size_t kPrefixLength = sizeof(SECRET_BOX_PREFIX) - 1;
// Larger secrets are not something this box is for; the bound keeps every length inside an int.
constexpr size_t kMaxPlain = 64 * 1024;
// Binds the derived key and every sealed text to this scheme and version.
constexpr const char kLabel[] = "vorn secret_box enc1";

// Wipes a buffer on every way out of a scope.
template <size_t N>
struct Wiped {
    unsigned char bytes[N] = {};
    ~Wiped() { OPENSSL_cleanse(bytes, N); }
};

// The sealing key: HMAC-SHA-256 of the label under the device key, so that the device key itself can serve
// other purposes without reuse.
bool derive_key(unsigned char* key) {
    Wiped<KIVO_HAL_DEVICE_KEY_SIZE> device_key;
    // The destructor wipes the device key when either return path is taken, including this early
    // one.
    if (!kivo_hal_device_key_read(device_key.bytes)) {
        return false;
    }
    unsigned int length = 0;
    // The label is the HMAC message and the device key is the HMAC key. The result counts only
    // when HMAC succeeds and writes exactly the 32 bytes AES-256 needs.
    return HMAC(EVP_sha256(), device_key.bytes, KIVO_HAL_DEVICE_KEY_SIZE,
                reinterpret_cast<const unsigned char*>(kLabel), sizeof(kLabel) - 1, key,
                &length) != nullptr &&
           length == kKeySize;
}

class Cipher {
  public:
    // EVP_CIPHER_CTX_new may return null; seal and open_sealed check get() before use, and the
    // destructor is then given that null.
    Cipher() : m_ctx(EVP_CIPHER_CTX_new()) {}
    ~Cipher() { EVP_CIPHER_CTX_free(m_ctx); }
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    EVP_CIPHER_CTX* get() const { return m_ctx; }

  private:
    EVP_CIPHER_CTX* m_ctx;
};

// The buffer that holds nonce | ciphertext | tag, freed (and wiped) on every way out.
class Blob {
  public:
    // One byte past `size` is allocated so that open_sealed can zero-terminate a plaintext that
    // fills the whole blob.
    explicit Blob(size_t size) : m_size(size), m_bytes(static_cast<unsigned char*>(kivo_malloc(size + 1))) {}
    ~Blob() {
        OPENSSL_cleanse(m_bytes, m_size + 1);
        kivo_free(m_bytes);
    }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    unsigned char* data() { return m_bytes; }
    size_t size() const { return m_size; }
    void shrink(size_t size) { m_size = size; }

  private:
    size_t m_size;
    unsigned char* m_bytes;
};

bool seal(const char* plain, KivoString* out) {
    const size_t plain_length = strlen(plain);
    if (plain_length > kMaxPlain) {
        return false;
    }
    Wiped<kKeySize> key;
    if (!derive_key(key.bytes)) {
        return false;
    }
    Blob blob(kNonceSize + plain_length + kTagSize);
    unsigned char* nonce = blob.data();
    unsigned char* cipher_text = nonce + kNonceSize;
    // The blob is nonce | ciphertext | tag: for a 5-character secret, bytes 0 to 11 hold the
    // nonce, 12 to 16 the ciphertext and 17 to 32 the tag.
    unsigned char* tag = cipher_text + plain_length;
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        return false;
    }
    Cipher cipher;
    int length = 0;
    int final_length = 0;
    if (cipher.get() == nullptr ||
        EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
        EVP_EncryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kLabel),
                          sizeof(kLabel) - 1) != 1 ||
        EVP_EncryptUpdate(cipher.get(), cipher_text, &length, reinterpret_cast<const unsigned char*>(plain),
                          static_cast<int>(plain_length)) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), cipher_text + length, &final_length) != 1 ||
        static_cast<size_t>(length + final_length) != plain_length ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
        return false;
    }
    // Four characters for each started group of three bytes: the 33-byte blob of a 5-character
    // secret gives 4 × 11 = 44.
    const size_t encoded_size = 4 * ((blob.size() + 2) / 3);
    // One more byte for the terminator EVP_EncodeBlock writes, which lets kivo_string_cat_str read
    // it as a C string.
    auto* encoded = static_cast<unsigned char*>(kivo_malloc(encoded_size + 1));
    const int encoded_length = EVP_EncodeBlock(encoded, blob.data(), static_cast<int>(blob.size()));
    const bool ok = encoded_length == static_cast<int>(encoded_size);
    if (ok) {
        kivo_string_set_str(out, SECRET_BOX_PREFIX);
        kivo_string_cat_str(out, reinterpret_cast<const char*>(encoded));
    }
    kivo_free(encoded);
    return ok;
}

// Strict base64: whole groups of four, padding only at the end. Returns the decoded size or -1.
long decode(const char* text, size_t text_length, Blob& blob) {
    if (text_length == 0 || text_length % 4 != 0) {
        return -1;
    }
    size_t padding = 0;
    // At most two trailing "=" count as padding; any "=" before them fails the character check
    // below.
    while (padding < 2 && text[text_length - 1 - padding] == '=') {
        ++padding;
    }
    for (size_t i = 0; i < text_length - padding; ++i) {
        const char c = text[i];
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/';
        if (!valid) {
            return -1;
        }
    }
    const int decoded = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(text),
                                        static_cast<int>(text_length));
    // EVP_DecodeBlock counts padded positions as decoded bytes, so they are subtracted: "QQ=="
    // decodes to 3 bytes, minus 2 padding, gives 1.
    if (decoded < 0 || static_cast<size_t>(decoded) < padding) {
        return -1;
    }
    return static_cast<long>(static_cast<size_t>(decoded) - padding);
}

bool open_sealed(const char* encoded, KivoString* out) {
    const size_t encoded_length = strlen(encoded);
    // Texts longer than the largest sealed secret can give are refused before any buffer is
    // allocated.
    if (encoded_length > 4 * ((kNonceSize + kMaxPlain + kTagSize + 2) / 3)) {
        return false;
    }
    // EVP_DecodeBlock writes three bytes per group of four, so encoded_length / 4 × 3 bytes are
    // needed; the blob holds three more.
    Blob blob(encoded_length / 4 * 3 + 3);
    const long decoded = decode(encoded, encoded_length, blob);
    // Anything shorter than a nonce and a tag is refused; exactly 28 bytes is an empty secret.
    if (decoded < static_cast<long>(kNonceSize + kTagSize)) {
        return false;
    }
    // From here blob.size() is the decoded length, which the nonce, ciphertext and tag split below
    // is taken from.
    blob.shrink(static_cast<size_t>(decoded));
    const size_t plain_length = blob.size() - kNonceSize - kTagSize;
    unsigned char* nonce = blob.data();
    unsigned char* cipher_text = nonce + kNonceSize;
    unsigned char* tag = cipher_text + plain_length;

    Wiped<kKeySize> key;
    if (!derive_key(key.bytes)) {
        return false;
    }
    Blob plain(plain_length);
    Cipher cipher;
    int length = 0;
    int final_length = 0;
    if (cipher.get() == nullptr ||
        EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
        EVP_DecryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kLabel),
                          sizeof(kLabel) - 1) != 1 ||
        EVP_DecryptUpdate(cipher.get(), plain.data(), &length, cipher_text, static_cast<int>(plain_length)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), plain.data() + length, &final_length) != 1 ||
        static_cast<size_t>(length + final_length) != plain_length) {
        return false;
    }
    // Secrets are texts: a zero byte inside cannot come from secret_box_seal.
    if (memchr(plain.data(), 0, plain_length) != nullptr) {
        return false;
    }
    // This writes the spare byte Blob allocated past plain_length.
    plain.data()[plain_length] = 0;
    kivo_string_set_str(out, reinterpret_cast<const char*>(plain.data()));
    return true;
}

} // namespace

bool secret_box_is_sealed(const char* stored) {
    kivo_check(stored != nullptr);
    // Only the prefix is compared; whether the rest decodes is found out only when it is opened.
    return strncmp(stored, SECRET_BOX_PREFIX, kPrefixLength) == 0;
}

bool secret_box_seal(const char* plain, KivoString* out) {
    kivo_check(plain != nullptr && out != nullptr);
    // `out` is emptied first, so a failed seal leaves it empty as the header promises.
    kivo_string_reset(out);
    return seal(plain, out);
}

bool secret_box_open(const char* stored, KivoString* out, bool* was_clear) {
    kivo_check(stored != nullptr && out != nullptr && was_clear != nullptr);
    kivo_string_reset(out);
    *was_clear = false;
    // Any text without the prefix, the empty text included, is taken as a value stored in the
    // clear.
    if (!secret_box_is_sealed(stored)) {
        *was_clear = true;
        kivo_string_set_str(out, stored);
        return true;
    }
    if (!open_sealed(stored + kPrefixLength, out)) {
        // Emptied again on failure, so no partial secret is left in `out`.
        kivo_string_reset(out);
        return false;
    }
    return true;
}

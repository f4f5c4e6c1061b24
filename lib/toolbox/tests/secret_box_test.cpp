// SPDX-License-Identifier: Apache-2.0
// Sealing stored secrets with the device key, and the host's storage of that key.

#include "secret_box.h"

#include "kivo_hal_device_key.h"

#include <device_key_store.h>
#include <device_test.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Byte i is seed * 31 + i, cut to 8 bits. Seed 1 gives 31, 32, 33 and so on, while seed 2 starts
// at 62, so the two keys differ in every byte.
host::DeviceKeyStore::Key key_of(uint8_t seed) {
    host::DeviceKeyStore::Key key{};
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(seed * 31 + i);
    }
    return key;
}

std::string seal(const std::string& plain) {
    KivoString* out = kivo_string_alloc();
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a helper that returns a value;
    // a failed seal is reported and the test goes on.
    EXPECT_TRUE(secret_box_seal(plain.c_str(), out));
    std::string sealed = kivo_string_get_cstr(out);
    kivo_string_free(out);
    return sealed;
}

// Holds what secret_box_open returned, the text it wrote and its clear-text flag, copied out
// before the output string is freed.
struct Opened {
    bool ok;
    std::string value;
    bool was_clear;
};

Opened open(const std::string& stored) {
    KivoString* out = kivo_string_alloc();
    Opened opened{};
    // The flag starts true so that the sealed-value test can see open set it to false.
    opened.was_clear = true;
    opened.ok = secret_box_open(stored.c_str(), out, &opened.was_clear);
    opened.value = kivo_string_get_cstr(out);
    kivo_string_free(out);
    return opened;
}

class SecretBox : public ::testing::Test {
  protected:
    // Each test attaches an empty path and then installs key_of(1), so every test starts from the
    // same known key.
    void SetUp() override {
        host::device_key_store().attach("");
        host::device_key_store().set_for_test(key_of(1));
    }
};

// Base64 character at `index` of the text after the prefix, replaced by a different valid one.
std::string flip(std::string sealed, size_t index) {
    char& c = sealed[std::string(SECRET_BOX_PREFIX).size() + index];
    // Any character other than 'A' becomes 'A', and 'A' becomes 'B', so the result always differs
    // from the original.
    c = c == 'A' ? 'B' : 'A';
    return sealed;
}

} // namespace

TEST_F(SecretBox, RoundTripWithFreshNonceEachTime) {
    host_test::run_device([] {
        for (const std::string& plain : std::vector<std::string>{
                 "1234", "key-10char", "", std::string(300, 'x'), "p\xc3\xa4ss \"w\\rd\""}) {
            SCOPED_TRACE(plain);
            const std::string sealed = seal(plain);
            // rfind from position 0 matches only at the start, so this checks that the value
            // begins with the prefix.
            EXPECT_EQ(sealed.rfind(SECRET_BOX_PREFIX, 0), 0U);
            // find("") always returns 0, so for the empty plain text the check searches for a byte
            // that the sealed text must not contain instead.
            EXPECT_EQ(sealed.find(plain.empty() ? "\x01" : plain), std::string::npos);
            EXPECT_EQ(sealed.find_first_of("\"\\\n"), std::string::npos); // safe inside a JSON string
            // Sealing the same text again must give different output, which shows a new nonce is
            // used each time.
            EXPECT_NE(seal(plain), sealed);
            const Opened opened = open(sealed);
            EXPECT_TRUE(opened.ok);
            EXPECT_FALSE(opened.was_clear);
            EXPECT_EQ(opened.value, plain);
        }
    });
}

TEST_F(SecretBox, ClearTextIsAcceptedAndMarked) {
    host_test::run_device([] {
        // Values without the sealed prefix open as themselves, with ok and the clear-text flag
        // both set.
        for (const std::string clear : {"abcd", "", "enc1", "ENC1:xyz"}) {
            const Opened opened = open(clear);
            EXPECT_TRUE(opened.ok) << clear;
            EXPECT_TRUE(opened.was_clear) << clear;
            EXPECT_EQ(opened.value, clear);
        }
    });
}

TEST_F(SecretBox, AlteredOrMalformedValuesFail) {
    host_test::run_device([] {
        const std::string sealed = seal("secret-key");
        // body is the number of characters after the prefix. The tag case flips a character 4 from
        // the end of it, and the nonce case flips the first.
        const size_t body = sealed.size() - std::string(SECRET_BOX_PREFIX).size();
        const std::vector<std::pair<const char*, std::string>> cases = {
            {"nonce", flip(sealed, 0)},
            {"ciphertext", flip(sealed, 17)},
            {"tag", flip(sealed, body - 4)},
            {"cut short", sealed.substr(0, sealed.size() - 4)},
            {"extended", sealed + "AAAA"},
            {"not base64", sealed.substr(0, sealed.size() - 1) + "*"},
            {"bad length", sealed + "A"},
            {"prefix only", SECRET_BOX_PREFIX},
            {"too short for a tag", std::string(SECRET_BOX_PREFIX) + "AAAAAAAAAAAAAAAA"},
        };
        for (const auto& [what, value] : cases) {
            const Opened opened = open(value);
            EXPECT_FALSE(opened.ok) << what;
            // Every failure also leaves the output empty, so no partial plain text is exposed.
            EXPECT_EQ(opened.value, "") << what;
        }
    });
}

TEST_F(SecretBox, ValueSealedWithAnotherDeviceKeyFails) {
    host_test::run_device([] {
        const std::string sealed = seal("wifi-password");
        // Restoring key_of(1) afterwards opens the value again. This shows the failure came from
        // the key and not from the value being changed.
        host::device_key_store().set_for_test(key_of(2));
        EXPECT_FALSE(open(sealed).ok);
        host::device_key_store().set_for_test(key_of(1));
        EXPECT_EQ(open(sealed).value, "wifi-password");
    });
}

TEST(DeviceKeyStore, MadeOnFirstUseKeptInOwnerOnlyFileAndReloaded) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("device_key_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "device_key.bin").string();

    host::device_key_store().attach(path);
    std::string sealed;
    std::vector<uint8_t> first(KIVO_HAL_DEVICE_KEY_SIZE);
    host_test::run_device([&] {
        // The first read happens with the file not yet present, and what follows checks that a key
        // file was written.
        ASSERT_TRUE(kivo_hal_device_key_read(first.data()));
        sealed = seal("token");
    });
    ASSERT_EQ(std::filesystem::file_size(path), KIVO_HAL_DEVICE_KEY_SIZE);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // An all-zero key would match the zero fill that a failed read leaves behind.
    EXPECT_NE(first, std::vector<uint8_t>(KIVO_HAL_DEVICE_KEY_SIZE, 0));

    // GIVEN a restart: the same file gives the same key
    host::device_key_store().attach(path);
    host_test::run_device([&] {
        std::vector<uint8_t> again(KIVO_HAL_DEVICE_KEY_SIZE);
        ASSERT_TRUE(kivo_hal_device_key_read(again.data()));
        EXPECT_EQ(again, first);
        EXPECT_EQ(open(sealed).value, "token");
    });

    // GIVEN another device's state folder: a different key, the value does not open
    std::filesystem::remove(path);
    host::device_key_store().attach(path);
    host_test::run_device([&] { EXPECT_FALSE(open(sealed).ok); });

    // The empty path that SetUp uses is restored before the directory is deleted.
    host::device_key_store().attach("");
    std::filesystem::remove_all(dir);
}

// SPDX-License-Identifier: Apache-2.0
// Checksums of card files: MD5 and SHA-256 against known digests and the host's tools, CRC-32 with its
// progress reports.

#include "file_hash.h"

#include "crc32.h"
#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    return data;
}

// The first word printed by a host command ("md5sum file" prints the digest first).
std::string host_digest(const std::string& tool, const std::string& path) {
    // The path is wrapped in single quotes so the shell passes it to the tool as one word.
    const std::string command = tool + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // A SHA-256 digest is 64 hex characters, plus one byte for the terminator; "%64s" keeps fscanf
    // inside the buffer, and an MD5 digest's 32 characters fit as well.
    char digest[65] = {};
    EXPECT_EQ(fscanf(pipe, "%64s", digest), 1) << command;
    pclose(pipe);
    return digest;
}

} // namespace

// The empty and "abc" cases are checked against fixed digests; the two pattern cases take their
// expected digests from the host's md5sum and sha256sum, run on the same file through the volume
// directory.
TEST(FileHash, MatchesKnownDigests_AndTheHostTools) {
    struct Case {
        std::string name;
        std::string content;
        std::string md5;    // empty: ask md5sum
        std::string sha256; // empty: ask sha256sum
    };
    const std::vector<Case> cases = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Exactly one SHA-256 piece, then more than one piece and more than one service message.
        {"piece", pattern(32768), "", ""},
        {"large", pattern(100001), "", ""},
    };
    // Files written under state + "/card/ext/" are what the device sees under "/ext/", so the host
    // copy and the device copy are the same bytes.
    StorageOptions options;
    options.prepare = [&](const std::string& state) {
        for (const Case& c : cases) {
            write_host_file(state + "/card/ext/" + c.name, c.content);
        }
    };
    // The device results are stored and compared only after run_with_storage returns, so the host
    // tools run outside the storage callback.
    std::vector<std::string> md5(cases.size()), sha256(cases.size());
    run_with_storage(
        [&](Storage* storage) {
            File* file = storage_file_alloc(storage);
            KivoString* digest = kivo_string_alloc();
            for (size_t i = 0; i < cases.size(); ++i) {
                const std::string path = "/ext/" + cases[i].name;
                // The error starts as something other than FSE_OK, so the check that follows
                // proves md5_string_calc_file wrote FSE_OK itself.
                FS_Error error = FSE_INTERNAL;
                EXPECT_TRUE(md5_string_calc_file(file, path.c_str(), digest, &error)) << path;
                EXPECT_EQ(error, FSE_OK);
                md5[i] = kivo_string_get_cstr(digest);
                // A null error pointer is accepted here; only the returned flag and the digest are
                // checked.
                EXPECT_TRUE(sha256_string_calc_file(file, path.c_str(), digest, nullptr)) << path;
                sha256[i] = kivo_string_get_cstr(digest);
            }
            // Every hash call above opened the same handle, and it must be closed again once they
            // have all returned.
            EXPECT_FALSE(storage_file_is_open(file));
            kivo_string_free(digest);
            storage_file_free(file);
        },
        options);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string host_path = volume_dir("ext") + "/" + c.name;
        EXPECT_EQ(md5[i], c.md5.empty() ? host_digest("md5sum", host_path) : c.md5) << c.name;
        EXPECT_EQ(sha256[i], c.sha256.empty() ? host_digest("sha256sum", host_path) : c.sha256) << c.name;
    }
}

// A failed hash must report the open error, leave the output untouched and let the path be opened
// again.
TEST(FileHash, MissingFile_FailsWithItsError_AndReleasesThePath) {
    run_with_storage([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        KivoString* digest = kivo_string_alloc_set_str("unchanged");
        uint8_t raw[SHA256_DIGEST_SIZE] = {};
        // Preset to FSE_OK so FSE_NOT_EXIST can only come from the call.
        FS_Error error = FSE_OK;
        EXPECT_FALSE(sha256_calc_file(file, "/ext/missing", raw, &error));
        EXPECT_EQ(error, FSE_NOT_EXIST);
        error = FSE_OK;
        EXPECT_FALSE(md5_string_calc_file(file, "/ext/missing", digest, &error));
        EXPECT_EQ(error, FSE_NOT_EXIST);
        // The digest string keeps its old text when the file cannot be read.
        EXPECT_STREQ(kivo_string_get_cstr(digest), "unchanged");
        error = FSE_OK;
        // "/ext" is a directory, so opening it as a file fails; only a non-OK error is required,
        // not a specific one.
        EXPECT_FALSE(sha256_string_calc_file(file, "/ext", digest, &error));
        EXPECT_NE(error, FSE_OK);
        // A path still held by the failed open would make this open wait for ever.
        File* writer = storage_file_alloc(storage);
        // FSOM_CREATE_NEW on the same missing path succeeds only if the failed opens above no
        // longer hold it.
        EXPECT_TRUE(storage_file_open(writer, "/ext/missing", FSAM_WRITE, FSOM_CREATE_NEW));
        storage_file_free(writer);
        kivo_string_free(digest);
        storage_file_free(file);
    });
}

// The CRC is taken over the whole file even though the handle is left in the middle, and progress
// comes in 512-byte pieces.
TEST(Crc32CalcFile, ReadsFromTheStart_ReportingProgressPerPiece) {
    struct Case {
        size_t size;
        std::vector<int> progress;
    };
    // Progress is the share done after each 512-byte piece, rounded down: for 1300 bytes, 512
    // gives 39, 1024 gives 78 and 1300 gives 100; an empty file reports nothing.
    const Case cases[] = {
        {0, {}},
        {100, {100}},
        {1024, {50, 100}},
        {1300, {39, 78, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = pattern(c.size);
        StorageOptions options;
        options.prepare = [&](const std::string& state) { write_host_file(state + "/card/ext/f", data); };
        std::vector<int> progress;
        uint32_t crc = 1;
        run_with_storage(
            [&](Storage* storage) {
                File* file = storage_file_alloc(storage);
                ASSERT_TRUE(storage_file_open(file, "/ext/f", FSAM_READ, FSOM_OPEN_EXISTING));
                // Seeking to the middle before the call shows that crc32_calc_file goes back to
                // the start rather than reading from the current position.
                ASSERT_TRUE(storage_file_seek(file, static_cast<uint32_t>(c.size / 2), true));
                crc = crc32_calc_file(
                    file,
                    [](uint8_t percent, void* context) {
                        static_cast<std::vector<int>*>(context)->push_back(percent);
                    },
                    &progress);
                EXPECT_EQ(storage_file_get_error(file), FSE_OK);
                // A second call without a callback must give the same CRC, so it rewinds again and
                // accepts a null callback.
                EXPECT_EQ(crc32_calc_file(file, nullptr, nullptr), crc);
                storage_file_free(file);
            },
            options);
        // The reference CRC is computed on the host over the whole pattern with a starting value
        // of 0.
        EXPECT_EQ(crc, crc32_calc_buffer(0, data.data(), data.size()));
        EXPECT_EQ(progress, c.progress);
    }
}

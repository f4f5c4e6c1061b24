// SPDX-License-Identifier: Apache-2.0
// Editing a file in place through a scratch file: deleting, inserting, failures and the write-back fault.

#include "file_stream.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

struct Insert {
    std::string text;
    bool result = true;
};

// Writes the insert's text into the scratch stream and answers its result.
bool write_insert(Stream* stream, const void* context) {
    const auto* insert = static_cast<const Insert*>(context);
    const size_t written =
        stream_write(stream, reinterpret_cast<const uint8_t*>(insert->text.data()), insert->text.size());
    return written == insert->text.size() && insert->result;
}

std::set<std::string> host_names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('A' + (i * 11) % 26);
    }
    return data;
}

} // namespace

TEST(FileStreamDeleteAndInsert, EditsAtThePosition) {
    struct Case {
        std::string content;
        size_t position;
        size_t delete_size;
        const char* insert; // null: no callback
    };
    const std::string big = pattern(1500);
    const Case cases[] = {
        {"abcdefgh", 2, 3, nullptr}, // abfgh
        {"abcdefgh", 0, 0, "XY"},    // XYabcdefgh
        {"abcdefgh", 3, 2, "1234"},  // abc1234fgh
        {"abcdefgh", 8, 5, "!"},     // at the end: abcdefgh!
        {"abcdefgh", 6, 100, ""},    // more deleted than there is: abcdef
        {"abcdefgh", 0, 8, nullptr}, // everything
        {big, 700, 300, "inserted"}, // across several 512-byte pieces
        {big, 1, 0, nullptr},        // nothing to do still rewrites the same content
    };
    for (const Case& c : cases) {
        std::string expected = c.content;
        const size_t removed = std::min(c.delete_size, c.content.size() - c.position);
        const std::string inserted = c.insert ? c.insert : "";
        expected.replace(c.position, removed, inserted);
        SCOPED_TRACE(testing::Message()
                     << "position " << c.position << " delete " << c.delete_size << " insert "
                     << (c.insert ? c.insert : "(none)") << " size " << c.content.size());
        StorageOptions options;
        options.prepare = [&](const std::string& state) {
            write_host_file(state + "/card/ext/edit.txt", c.content);
            // Someone else's file under the first scratch name is left alone.
            write_host_file(state + "/card/ext/.scratch.pad", "not ours");
        };
        run_with_storage(
            [&](Storage* storage) {
                Stream* stream = file_stream_alloc(storage);
                ASSERT_TRUE(file_stream_open(stream, "/ext/edit.txt", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
                ASSERT_TRUE(stream_seek(stream, static_cast<int32_t>(c.position), StreamOffsetFromStart));
                Insert insert{inserted};
                EXPECT_TRUE(stream_delete_and_insert(stream, c.delete_size, c.insert ? write_insert : nullptr,
                                                     &insert));
                EXPECT_EQ(stream_tell(stream), c.position + inserted.size());
                EXPECT_EQ(stream_size(stream), expected.size());
                stream_free(stream);
            },
            options);
        EXPECT_EQ(read_host_file(volume_dir("ext") + "/edit.txt"), expected);
        EXPECT_EQ(read_host_file(volume_dir("ext") + "/.scratch.pad"), "not ours");
        EXPECT_EQ(host_names(volume_dir("ext")), (std::set<std::string>{"edit.txt", ".scratch.pad"}));
    }
}

TEST(FileStreamDeleteAndInsert, FailingCallback_LeavesFileAndPositionUnchanged) {
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        write_host_file(state + "/card/ext/edit.txt", "abcdefgh");
    };
    run_with_storage(
        [](Storage* storage) {
            Stream* stream = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(stream, "/ext/edit.txt", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(stream_seek(stream, 3, StreamOffsetFromStart));
            Insert insert{"partial", false};
            EXPECT_FALSE(stream_delete_and_insert(stream, 2, write_insert, &insert));
            EXPECT_EQ(stream_tell(stream), 3u);
            EXPECT_EQ(stream_size(stream), 8u);
            stream_free(stream);
        },
        options);
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/edit.txt"), "abcdefgh");
    EXPECT_EQ(host_names(volume_dir("ext")), std::set<std::string>{"edit.txt"});
}

TEST(FileStreamDeleteAndInsert, FailedWriteBack_KeepsTheScratchFile_AndNamesIt) {
    // GIVEN /ext with room for three clusters of 4096 bytes, one of them taken by a one-cluster file:
    // the scratch file of a one-byte insertion takes the other two, so the file cannot grow into a second
    // cluster when the new content is copied back.
    StorageOptions options;
    options.card.card_bytes = options.card.backup_bytes + 3 * 4096;
    const std::string content = pattern(4096);
    options.prepare = [&](const std::string& state) {
        write_host_file(state + "/card/ext/edit.bin", content);
    };
    run_with_storage(
        [](Storage* storage) {
            Stream* stream = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(stream, "/ext/edit.bin", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
            Insert insert{"+"};
            EXPECT_FALSE(stream_delete_and_insert(stream, 0, write_insert, &insert));
            stream_free(stream);
        },
        options);
    // THEN the new content survives in the scratch file, and the log says where
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/.scratch.pad"), "+" + content);
    EXPECT_NE(host_test::device_log().find("Write-back failed, new content kept in /ext/.scratch.pad"),
              std::string::npos)
        << host_test::device_log();
}

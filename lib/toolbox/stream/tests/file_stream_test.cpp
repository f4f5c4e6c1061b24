// SPDX-License-Identifier: Apache-2.0
// File streams: the seek rules, copying between streams, cleaning and open failures.

#include "file_stream.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <string>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// The lambda captures by value because it is called after with_files has returned, when ext_name
// and content would no longer exist.
StorageOptions with_files(const std::string& ext_name, const std::string& content) {
    StorageOptions options;
    options.prepare = [=](const std::string& state) {
        write_host_file(state + "/card/ext/" + ext_name, content);
    };
    return options;
}

// Lowercase letters with step 7; since 7 and 26 share no factor, the sequence runs through all 26
// letters before it repeats.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    return data;
}

// Sizes the buffer from stream_size, rewinds, then shrinks it to the bytes actually read, so a
// short read gives a shorter string; the stream is left at the end.
std::string read_all(Stream* stream) {
    std::string data(stream_size(stream), '\0');
    EXPECT_TRUE(stream_rewind(stream));
    data.resize(stream_read(stream, reinterpret_cast<uint8_t*>(data.data()), data.size()));
    return data;
}

} // namespace

// The file holds "0123456789", so the byte at position p is '0' + p; reading one byte after each
// seek confirms the position independently of stream_tell.
TEST(FileStreamSeek, FollowsTheRules_InEveryOpenMode) {
    struct Case {
        size_t from;
        int32_t offset;
        StreamOffset origin;
        bool result;
        size_t position;
    };
    // Each case gives the start position, the seek, the expected result and the resulting
    // position. For example, {5, -10, StreamOffsetFromEnd} resolves to 10 - 10 = 0 and succeeds,
    // while {5, 11, StreamOffsetFromStart} fails and ends at 10.
    const Case cases[] = {
        {0, 4, StreamOffsetFromStart, true, 4},
        {4, 3, StreamOffsetFromCurrent, true, 7},
        {7, -7, StreamOffsetFromCurrent, true, 0},
        {5, 0, StreamOffsetFromEnd, true, 10},
        {5, -10, StreamOffsetFromEnd, true, 0},
        {5, 10, StreamOffsetFromStart, true, 10},
        // A negative target keeps the position.
        {5, -1, StreamOffsetFromStart, false, 5},
        {5, -6, StreamOffsetFromCurrent, false, 5},
        {5, -11, StreamOffsetFromEnd, false, 5},
        // A target beyond the end moves to the end, and a writable file does not grow.
        {5, 11, StreamOffsetFromStart, false, 10},
        {5, 6, StreamOffsetFromCurrent, false, 10},
        {5, 1, StreamOffsetFromEnd, false, 10},
    };
    // Both read and read-write modes are covered, so that an overlong seek on a writable handle is
    // shown not to extend the file.
    const FS_AccessMode modes[] = {FSAM_READ, FSAM_READ_WRITE};
    run_with_storage(
        [&](Storage* storage) {
            Stream* stream = file_stream_alloc(storage);
            for (FS_AccessMode mode : modes) {
                ASSERT_TRUE(file_stream_open(stream, "/ext/digits", mode, FSOM_OPEN_EXISTING));
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " from " << c.from
                                                    << " offset " << c.offset << " origin " << int(c.origin));
                    // Each case starts from an absolute seek, so the one-byte read at the end of
                    // the previous case does not carry over.
                    ASSERT_TRUE(stream_seek(stream, static_cast<int32_t>(c.from), StreamOffsetFromStart));
                    EXPECT_EQ(stream_seek(stream, c.offset, c.origin), c.result);
                    EXPECT_EQ(stream_tell(stream), c.position);
                    // The size stays 10 in every case, including the failed seeks past the end.
                    EXPECT_EQ(stream_size(stream), 10u);
                    EXPECT_EQ(stream_eof(stream), c.position == 10);
                    uint8_t byte = 0;
                    if (c.position < 10) {
                        ASSERT_EQ(stream_read(stream, &byte, 1), 1u);
                        EXPECT_EQ(byte, '0' + c.position);
                    }
                }
            }
            stream_free(stream);
        },
        with_files("digits", "0123456789"));
    // The host copy is unchanged after the read-write pass.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/digits"), "0123456789");
}

TEST(StreamCopy, CopiesInPieces_AndStopsAtAShortRead) {
    const std::string data = pattern(1300);
    run_with_storage(
        [&](Storage* storage) {
            Stream* from = file_stream_alloc(storage);
            Stream* to = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(from, "/ext/src", FSAM_READ, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(file_stream_open(to, "/ext/dst", FSAM_READ_WRITE, FSOM_CREATE_NEW));
            // The copy starts from the source's current position, not from its start.
            ASSERT_TRUE(stream_seek(from, 100, StreamOffsetFromStart));
            // Only 1200 bytes follow the position.
            EXPECT_EQ(stream_copy(from, to, 5000), 1200u);
            // read_all rewinds the destination, which must then hold exactly the source from byte
            // 100 on.
            EXPECT_EQ(read_all(to), data.substr(100));
            stream_free(from);
            stream_free(to);
        },
        with_files("src", data));
}

TEST(StreamCopy, StopsAtAShortWrite_OnAFullVolume) {
    // GIVEN /ext with room for one cluster (4096 bytes) and a 10000-byte source on /bkp
    StorageOptions options;
    // The card is sized so that /bkp gets its usual size and /ext only 4096 bytes.
    options.card.card_bytes = options.card.backup_bytes + 4096;
    const std::string data = pattern(10000);
    options.prepare = [&](const std::string& state) { write_host_file(state + "/card/bkp/src", data); };
    run_with_storage(
        [&](Storage* storage) {
            Stream* from = file_stream_alloc(storage);
            Stream* to = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(from, "/bkp/src", FSAM_READ, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(file_stream_open(to, "/ext/dst", FSAM_WRITE, FSOM_CREATE_NEW));
            // WHEN the whole source is copied THEN the copy ends with the first piece that did not fit
            EXPECT_EQ(stream_copy(from, to, data.size()), 4096u);
            // Pieces are 512 bytes: 8 pieces (4096 bytes) fit; the 9th was read, moving the source
            // to 4608, but its write came up short, so it is not counted in the copied total.
            EXPECT_EQ(stream_tell(from), 4096u + 512u);
            stream_free(from);
            stream_free(to);
        },
        options);
    // The card holds only the pieces that were fully written.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/dst"), data.substr(0, 4096));
}

// "xyz" in the destination and the source at 700 show that both streams are rewound first. Since
// 1500 bytes overwrite the 3 from the start, the result equals the source either way.
TEST(StreamCopyFull, RewindsBoth_AndCopiesTheWholeSource) {
    const std::string data = pattern(1500);
    run_with_storage(
        [&](Storage* storage) {
            Stream* from = file_stream_alloc(storage);
            Stream* to = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(from, "/ext/src", FSAM_READ, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(file_stream_open(to, "/ext/dst", FSAM_READ_WRITE, FSOM_CREATE_NEW));
            ASSERT_EQ(stream_write(to, reinterpret_cast<const uint8_t*>("xyz"), 3), 3u);
            ASSERT_TRUE(stream_seek(from, 700, StreamOffsetFromStart));
            EXPECT_EQ(stream_copy_full(from, to), data.size());
            EXPECT_EQ(read_all(to), data);
            stream_free(from);
            stream_free(to);
        },
        with_files("src", data));
}

TEST(FileStream, Clean_EmptiesTheFile) {
    run_with_storage(
        [](Storage* storage) {
            Stream* stream = file_stream_alloc(storage);
            ASSERT_TRUE(file_stream_open(stream, "/ext/f", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
            // Moving away from 0 first shows that stream_clean also resets the position.
            ASSERT_TRUE(stream_seek(stream, 3, StreamOffsetFromStart));
            stream_clean(stream);
            EXPECT_EQ(stream_size(stream), 0u);
            EXPECT_EQ(stream_tell(stream), 0u);
            EXPECT_TRUE(stream_eof(stream));
            stream_free(stream);
        },
        with_files("f", "content"));
    // The emptying reaches the card, not just the stream's view of it.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/f"), "");
}

TEST(FileStream, FailedOpen_KeepsItsError_AndTheStreamCanOpenAgain) {
    run_with_storage([](Storage* storage) {
        Stream* stream = file_stream_alloc(storage);
        EXPECT_FALSE(file_stream_open(stream, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
        // The error of the failed open stays readable on the stream afterwards.
        EXPECT_EQ(file_stream_get_error(stream), FSE_NOT_EXIST);
        // The same path again through the same stream: a handle still holding it would wait for ever.
        EXPECT_TRUE(file_stream_open(stream, "/ext/missing", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("new"), 3), 3u);
        EXPECT_TRUE(file_stream_close(stream));
        // The second close returns false because nothing is open any more.
        EXPECT_FALSE(file_stream_close(stream));
        stream_free(stream);
    });
    // The host file shows the data written after the reopen.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/missing"), "new");
}

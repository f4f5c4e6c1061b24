// SPDX-License-Identifier: Apache-2.0
// The descriptor-based file calls over the storage service.

#include "storage_posix.h"
#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

TEST(StoragePosix, ReadSeekAndStatAFile) {
    StorageOptions options;
    options.prepare = [](const std::string& state) {
        write_host_file(state + "/card/ext/anim.json", "0123456789abcdefghij");
    };
    run_with_storage(
        [](Storage*) {
            // Descriptors are small indexes handed out by this layer, and the first one is 0.
            const int fd = _open("/ext/anim.json", O_RDONLY, 0);
            ASSERT_EQ(fd, 0);
            struct stat st;
            ASSERT_EQ(_fstat(fd, &st), 0);
            // The file holds 20 characters, and its mode says it is a regular file.
            EXPECT_EQ(st.st_size, 20);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(_isatty(fd), 0);

            EXPECT_EQ(_lseek(fd, 0, SEEK_END), 20);
            // SEEK_END counts from the 20-byte size: 0 gives 20 and -10 gives 10. The read that
            // follows then takes the four bytes "abcd".
            EXPECT_EQ(_lseek(fd, -10, SEEK_END), 10);
            char buffer[4] = {};
            EXPECT_EQ(_read(fd, buffer, 4), 4);
            EXPECT_EQ(std::string(buffer, 4), "abcd");
            // The read left the position at 14, so moving 2 from there gives 16.
            EXPECT_EQ(_lseek(fd, 2, SEEK_CUR), 16);
            EXPECT_EQ(_lseek(fd, 3, SEEK_SET), 3);
            EXPECT_EQ(_lseek(fd, 5, 7), 0); // an unknown origin goes to the start
            // A position before the start is refused with -1.
            EXPECT_EQ(_lseek(fd, -1, SEEK_SET), -1);
            EXPECT_EQ(_write(fd, "x", 1), 0); // opened for reading only

            // Descriptors are the lowest free numbers.
            const int second = _open("/ext/new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Descriptor 0 is still held by fd, so the next lowest free number, 1, is handed out.
            EXPECT_EQ(second, 1);
            EXPECT_EQ(_write(second, "hello", 5), 5);
            EXPECT_EQ(_close(fd), 0);
            const int third = _open("/ext/new.txt.2", O_RDWR | O_CREAT | O_EXCL, 0644);
            // Closing fd just above freed 0, so it is reused here while second keeps 1.
            EXPECT_EQ(third, 0);
            EXPECT_EQ(_close(third), 0);
            EXPECT_EQ(_close(second), 0);

            EXPECT_EQ(_open("/ext/missing", O_RDONLY, 0), -1);
            // O_EXCL fails because the file now exists.
            EXPECT_EQ(_open("/ext/new.txt.2", O_RDWR | O_CREAT | O_EXCL, 0644), -1);
            // The value -1 is negative, and 5 and 70000 were never handed out. Read, seek and
            // close on any of them return -1.
            for (const int bad : {-1, 5, 70000}) {
                char c;
                EXPECT_EQ(_read(bad, &c, 1), -1);
                EXPECT_EQ(_lseek(bad, 0, SEEK_SET), -1);
                EXPECT_EQ(_close(bad), -1);
            }

            // Appending to an existing file keeps what it holds.
            const int append = _open("/ext/new.txt", O_WRONLY | O_APPEND, 0);
            ASSERT_GE(append, 0);
            EXPECT_EQ(_write(append, " world", 6), 6);
            EXPECT_EQ(_close(append), 0);
        },
        options);
    // "hello" from the truncating open plus " world" from the append.
    EXPECT_EQ(read_host_file(volume_dir("ext") + "/new.txt"), "hello world");
}

// SPDX-License-Identifier: Apache-2.0
// The graphics file system over the storage service (drive 'C').
#include "graphics/fs.h"

#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using driver_test::run_with_driver;
using driver_test::with_ext_files;

uint32_t tell(GfxFsFile* file) {
    uint32_t position = 0xDEAD;
    EXPECT_EQ(gfx_fs_tell(file, &position), GfxFsOk);
    return position;
}

TEST(StorageDriver, SeekFollowsTheStorageRules) {
    run_with_driver(
        [] {
            GfxFsFile file = {};
            ASSERT_EQ(gfx_fs_open(&file, "/ext/ten.txt", GfxFsModeRead), GfxFsOk);
            EXPECT_EQ(tell(&file), 0u);

            // From the end: size minus the offset, 0 once the offset passes the size.
            EXPECT_EQ(gfx_fs_seek(&file, 3, GfxFsSeekEnd), GfxFsOk);
            EXPECT_EQ(tell(&file), 7u);
            EXPECT_EQ(gfx_fs_seek(&file, 0, GfxFsSeekEnd), GfxFsOk);
            EXPECT_EQ(tell(&file), 10u);
            EXPECT_EQ(gfx_fs_seek(&file, 10, GfxFsSeekEnd), GfxFsOk);
            EXPECT_EQ(tell(&file), 0u);
            EXPECT_EQ(gfx_fs_seek(&file, 11, GfxFsSeekEnd), GfxFsOk);
            EXPECT_EQ(tell(&file), 0u);

            // From the start and from the current position.
            EXPECT_EQ(gfx_fs_seek(&file, 4, GfxFsSeekSet), GfxFsOk);
            EXPECT_EQ(gfx_fs_seek(&file, 2, GfxFsSeekCur), GfxFsOk);
            EXPECT_EQ(tell(&file), 6u);
            char byte = 0;
            uint32_t got = 0;
            EXPECT_EQ(gfx_fs_read(&file, &byte, 1, &got), GfxFsOk);
            EXPECT_EQ(got, 1u);
            EXPECT_EQ(byte, '6');

            // A read at the end moves nothing and still succeeds.
            char rest[16] = {};
            EXPECT_EQ(gfx_fs_read(&file, rest, sizeof(rest), &got), GfxFsOk);
            EXPECT_EQ(got, 3u);
            EXPECT_EQ(std::string(rest, got), "789");
            EXPECT_EQ(gfx_fs_read(&file, rest, sizeof(rest), &got), GfxFsOk);
            EXPECT_EQ(got, 0u);

            uint32_t size = 0;
            EXPECT_EQ(gfx_fs_seek(&file, 2, GfxFsSeekSet), GfxFsOk);
            EXPECT_EQ(gfx_fs_size(&file, &size), GfxFsOk);
            EXPECT_EQ(size, 10u);
            EXPECT_EQ(tell(&file), 2u); // the size query keeps the position
            EXPECT_EQ(gfx_fs_close(&file), GfxFsOk);
            EXPECT_EQ(file.drv, nullptr);
        },
        with_ext_files({{"ten.txt", "0123456789"}}));
}

TEST(StorageDriver, OpenModesAndPaths) {
    run_with_driver(
        [] {
            GfxFsFile file = {};
            // Missing files, unknown drives and relative paths find nothing.
            EXPECT_EQ(gfx_fs_open(&file, "/ext/missing.bin", GfxFsModeRead), GfxFsNotFound);
            EXPECT_EQ(gfx_fs_open(&file, "D:/ext/a.txt", GfxFsModeRead), GfxFsNotFound);
            EXPECT_EQ(gfx_fs_open(&file, "ext/a.txt", GfxFsModeRead), GfxFsNotFound);
            // Read-write mode opens an existing file only: it does not create one.
            EXPECT_EQ(gfx_fs_open(&file, "/ext/new.txt", GfxFsModeReadWrite), GfxFsNotFound);
            EXPECT_EQ(file.drv, nullptr);

            // The drive letter form reaches the same file.
            ASSERT_EQ(gfx_fs_open(&file, "C:/ext/a.txt", GfxFsModeReadWrite), GfxFsOk);
            uint32_t moved = 0;
            EXPECT_EQ(gfx_fs_seek(&file, 1, GfxFsSeekSet), GfxFsOk);
            EXPECT_EQ(gfx_fs_write(&file, "XY", 2, &moved), GfxFsOk);
            EXPECT_EQ(moved, 2u);
            EXPECT_EQ(gfx_fs_close(&file), GfxFsOk);

            // Writing to a file opened for reading moves nothing and says so.
            ASSERT_EQ(gfx_fs_open(&file, "/ext/a.txt", GfxFsModeRead), GfxFsOk);
            EXPECT_EQ(gfx_fs_write(&file, "Z", 1, &moved), GfxFsHwError);
            EXPECT_EQ(moved, 0u);
            char text[8] = {};
            EXPECT_EQ(gfx_fs_read(&file, text, sizeof(text), &moved), GfxFsOk);
            EXPECT_EQ(std::string(text, moved), "aXYd");
            EXPECT_EQ(gfx_fs_close(&file), GfxFsOk);

            // Operations on a closed handle are refused.
            EXPECT_EQ(gfx_fs_read(&file, text, 1, &moved), GfxFsInvalidParam);
            EXPECT_EQ(gfx_fs_close(&file), GfxFsInvalidParam);
        },
        with_ext_files({{"a.txt", "abcd"}}));
    EXPECT_EQ(storage_test::read_host_file(storage_test::volume_dir("ext") + "/a.txt"), "aXYd");
}

TEST(StorageDriver, ReadFailureIsReported) {
    storage_test::run_with_storage(
        [](Storage* storage) {
            lv_storage_driver_init();
            GfxFsFile file = {};
            ASSERT_EQ(gfx_fs_open(&file, "/ext/ten.txt", GfxFsModeRead), GfxFsOk);
            // GIVEN the card's volume gone from under the open file
            ASSERT_EQ(storage_sd_unmount(storage, "/ext"), FSE_OK);
            // THEN a read moves nothing and fails, rather than looking like the end of the file
            char bytes[4] = {};
            uint32_t moved = 99;
            EXPECT_EQ(gfx_fs_read(&file, bytes, sizeof(bytes), &moved), GfxFsHwError);
            EXPECT_EQ(moved, 0u);
            EXPECT_EQ(gfx_fs_write(&file, "x", 1, &moved), GfxFsHwError);
            (void)gfx_fs_close(&file);
            lv_storage_driver_deinit();
        },
        with_ext_files({{"ten.txt", "0123456789"}}));
}

TEST(StorageDriver, DirectoryListing) {
    run_with_driver(
        [] {
            GfxFsDir dir = {};
            EXPECT_EQ(gfx_fs_dir_open(&dir, "/ext/nowhere"), GfxFsNotFound);
            ASSERT_EQ(gfx_fs_dir_open(&dir, "/ext/images"), GfxFsOk);
            std::set<std::string> names;
            char name[64];
            GfxFsResult result;
            while ((result = gfx_fs_dir_read(&dir, name, sizeof(name))) == GfxFsOk) {
                names.insert(name);
                ASSERT_LT(names.size(), 10u);
            }
            // The end of the directory is a storage failure: a hardware error with an empty name.
            EXPECT_EQ(result, GfxFsHwError);
            EXPECT_STREQ(name, "");
            EXPECT_EQ(names, (std::set<std::string>{"a_1x1.bin", "b_2x2.bin", "sub"}));
            EXPECT_EQ(gfx_fs_dir_close(&dir), GfxFsOk);

            // A short buffer gets the name cut to fit.
            ASSERT_EQ(gfx_fs_dir_open(&dir, "/ext/images/sub"), GfxFsOk);
            char small[4];
            EXPECT_EQ(gfx_fs_dir_read(&dir, small, sizeof(small)), GfxFsOk);
            EXPECT_STREQ(small, "lon");
            EXPECT_EQ(gfx_fs_dir_close(&dir), GfxFsOk);
        },
        with_ext_files(
            {{"images/a_1x1.bin", "a"}, {"images/b_2x2.bin", "b"}, {"images/sub/long_name.bin", "c"}}));
}

TEST(StorageDriver, UnregisteredDriveFindsNothing) {
    storage_test::run_with_storage([](Storage*) {
        lv_storage_driver_init();
        EXPECT_NE(gfx_fs_get_driver('C'), nullptr);
        lv_storage_driver_deinit();
        EXPECT_EQ(gfx_fs_get_driver('C'), nullptr);
        GfxFsFile file = {};
        EXPECT_EQ(gfx_fs_open(&file, "/ext/a.txt", GfxFsModeRead), GfxFsNotFound);
    });
}

} // namespace

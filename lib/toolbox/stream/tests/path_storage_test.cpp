// SPDX-License-Identifier: Apache-2.0
// Creating a directory together with its missing parents.

#include "path_storage.h"

#include "storage_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using storage_test::run_with_storage;
using storage_test::StorageOptions;
using storage_test::volume_dir;
using storage_test::write_host_file;

namespace {

// The log line of the tag "Path" at a level ('D' or 'E') with exactly this text.
std::string path_line(char level, const std::string& text) {
    return std::string("[") + level + "][Path] \033[0m" + text + "\r\n";
}

} // namespace

TEST(PathRecursiveCreateDir, CreatesMissingLevels_AndReportsTheFirstFailure) {
    struct Case {
        const char* path;
        FS_Error result;
        std::vector<std::string> host_dirs; // under the ext volume, existing afterwards
        std::vector<std::string> logs;      // lines expected in the log (path_line)
        const char* absent_log;             // a text that must not appear, or null
    };
    const Case cases[] = {
        {"/ext/a/b/c",
         FSE_OK,
         {"a/b/c"},
         {path_line('D', "Created directory: /ext/a"), path_line('D', "Created directory: /ext/a/b"),
          path_line('D', "Created directory: /ext/a/b/c")},
         "Failed"},
        // Existing levels are kept; a trailing "/" and an empty name do not count as levels.
        {"/ext/have//new/",
         FSE_OK,
         {"have/new"},
         {path_line('D', "Created directory: /ext/have/new")},
         "/ext/have\r"},
        {"/ext/have", FSE_OK, {"have"}, {}, "directory"},
        // A file in the way stops the walk at that level.
        {"/ext/file/sub", FSE_EXIST, {}, {path_line('E', "Failed to create directory: /ext/file")}, nullptr},
        // An alias is resolved for the calling thread (application id "test").
        {"/data/x/y", FSE_OK, {"apps_data/test/x/y"}, {}, nullptr},
        {"/nowhere/x",
         FSE_INVALID_NAME,
         {},
         {path_line('E', "Failed to create directory: /nowhere")},
         nullptr},
        {"/", FSE_INVALID_NAME, {}, {}, "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StorageOptions options;
        options.device.log_level = KivoLogLevelDebug;
        options.prepare = [](const std::string& state) {
            std::filesystem::create_directories(state + "/card/ext/have");
            write_host_file(state + "/card/ext/file", "f");
        };
        run_with_storage(
            [&](Storage* storage) { EXPECT_EQ(path_recursive_create_dir(storage, c.path), c.result); },
            options);
        for (const std::string& dir : c.host_dirs) {
            EXPECT_TRUE(std::filesystem::is_directory(volume_dir("ext") + "/" + dir)) << dir;
        }
        const std::string log = host_test::device_log();
        for (const std::string& line : c.logs) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        if (c.absent_log != nullptr) {
            EXPECT_EQ(log.find(c.absent_log), std::string::npos) << log;
        }
    }
}

TEST(PathRecursiveCreateDir, NeverTriesToCreateAVolumeRoot) {
    // GIVEN an /ext that could not be mounted
    StorageOptions options;
    options.card.external_mount_fails = true;
    run_with_storage(
        [](Storage* storage) {
            // THEN the first level tried is below the root
            EXPECT_EQ(path_recursive_create_dir(storage, "/ext/a"), FSE_NOT_READY);
            EXPECT_EQ(path_recursive_create_dir(storage, "/bkp"), FSE_OK);
        },
        options);
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find(path_line('E', "Failed to create directory: /ext/a")), std::string::npos) << log;
    EXPECT_EQ(log.find("directory: /ext\r"), std::string::npos) << log;
    EXPECT_EQ(log.find("directory: /bkp"), std::string::npos) << log;
}

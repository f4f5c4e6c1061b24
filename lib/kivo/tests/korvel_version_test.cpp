// SPDX-License-Identifier: Apache-2.0
#include "korvel.h"
#include "version.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

// For a null record the hash, branch and date accessors return version_get's fields, while version
// and origin come back as fixed strings.
TEST(Version, NullRecord_GivesThisBuildsValues) {
    const Version* own = version_get();
    EXPECT_EQ(own->magic, 0xBE40);
    EXPECT_STREQ(version_get_githash(nullptr), own->git_hash);
    EXPECT_STREQ(version_get_gitbranch(nullptr), own->git_branch);
    EXPECT_STREQ(version_get_builddate(nullptr), own->build_date);
    EXPECT_STREQ(version_get_version(nullptr), "unknown");
    EXPECT_STREQ(version_get_firmware_origin(nullptr), "Official");
    EXPECT_FALSE(version_get_dirty_flag(nullptr));
    // The build hash is either 8 characters or the literal "unknown".
    EXPECT_EQ(std::strlen(own->git_hash) == 8 || std::strcmp(own->git_hash, "unknown") == 0, true);
    EXPECT_TRUE(std::regex_match(own->build_date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
}

// The branch number is "0" whatever the record, yet the branch accessor still reads the record's
// own field.
TEST(Version, BranchNumber_IsAlwaysZero) {
    Version other = *version_get();
    other.git_branch = "feature";
    EXPECT_STREQ(version_get_gitbranchnum(&other), "0");
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
    EXPECT_STREQ(version_get_gitbranch(&other), "feature");
}

TEST(KorvelPrintVersion, NullRecord_SaysThereIsNoBuildInfo) {
    host_test::run_device([] { korvel_print_version("Firmware", nullptr); });
    // The line carries the level and tag prefix and the colour reset sequence, and ends in a
    // carriage return and line feed.
    EXPECT_NE(host_test::device_log().find("[I][Korvel] \033[0mNo build info for Firmware\r\n"),
              std::string::npos);
}

TEST(KorvelPrintVersion, Record_PrintsTheBuildBlock) {
    // Static because the capture-less lambda given to run_device can reach no local.
    static Version dirty = *version_get();
    dirty.build_is_dirty = true;
    dirty.version = "1.2.3";
    host_test::run_device([] { korvel_print_version("Firmware", &dirty); });
    // " (0)" is the branch number and " (dirty)" comes from build_is_dirty; the final line break
    // is added by the log, since the format string ends without one.
    const std::string expected = std::string("\r\n\tFirmware version:\t1.2.3\r\n\tBuild date:\t\t") +
                                 dirty.build_date + "\r\n\tGit Commit:\t\t" + dirty.git_hash +
                                 " (0) (dirty)\r\n\tGit Branch:\t\t" + dirty.git_branch + "\r\n";
    EXPECT_NE(host_test::device_log().find(expected), std::string::npos) << host_test::device_log();
}

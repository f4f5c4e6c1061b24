// SPDX-License-Identifier: Apache-2.0
#include "sntp_test_fixture.h"

#include "core/kernel.h"
#include "kivo_hal_rtc.h"

#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Substring search over the whole device log.
bool logged(const std::string& line) {
    return host_test::device_log().find(line) != std::string::npos;
}

storage_test::StorageOptions with_file(const std::string& content) {
    storage_test::StorageOptions options;
    options.prepare = [content](const std::string& state_dir) {
        storage_test::write_host_file(sntp_test::settings_path(state_dir), content);
    };
    return options;
}

// Starts the service in a fresh storage run prepared by the options and returns the settings it
// loaded.
SntpSettings loaded_settings(const storage_test::StorageOptions& options) {
    SntpSettings settings = {};
    storage_test::run_with_storage(
        [&](Storage*) {
            Sntp* sntp = sntp_test::start_sntp();
            sntp_get_settings(sntp, &settings);
            sntp_test::stop_using(sntp);
        },
        options);
    return settings;
}

TEST(SntpSettings, Load_NoFile_DefaultsUsedAndWritten) {
    // Empty options mean there is no settings file before the start.
    const SntpSettings settings = loaded_settings({});
    EXPECT_EQ(settings.timezone_offset, 240);
    EXPECT_EQ(settings.background_sync_interval, 10800);
    EXPECT_EQ(settings.retry_sync_interval, 600);
    EXPECT_EQ(settings.boot_delay, 300);
    EXPECT_STREQ(settings.server_address, SNTP_DEFAULT_SERVER);
    EXPECT_TRUE(settings.is_enabled);
    const std::string file = sntp_test::stored_settings();
    // Keys are looked up the way the file stores them, with a tab after each colon. All defaults
    // are written back on the first load.
    for (const char* key : {"\"timezone\":\t240", "\"background_sync_interval\":\t10800",
                            "\"retry_sync_interval\":\t600", "\"boot_delay\":\t300", "\"is_enabled\":\ttrue",
                            "\"server_address\":\t\"" SNTP_DEFAULT_SERVER "\""}) {
        EXPECT_NE(file.find(key), std::string::npos) << key << " in " << file;
    }
    // Every warning of the settings code contains "setting", so this checks that none was logged.
    EXPECT_FALSE(logged("setting"));
}

TEST(SntpSettings, Load_StoredValuesWithinTheirRanges_Kept) {
    // Each number is one end of its range, showing that both ends are accepted.
    const SntpSettings settings =
        loaded_settings(with_file(R"({"timezone": -720, "background_sync_interval": 172800,
            "retry_sync_interval": 300, "boot_delay": 600, "server_address": "udp://time.example:123",
            "is_enabled": false})"));
    EXPECT_EQ(settings.timezone_offset, -720);
    EXPECT_EQ(settings.background_sync_interval, 172800);
    EXPECT_EQ(settings.retry_sync_interval, 300);
    EXPECT_EQ(settings.boot_delay, 600);
    EXPECT_STREQ(settings.server_address, "udp://time.example:123");
    EXPECT_FALSE(settings.is_enabled);
    EXPECT_FALSE(logged("setting"));
}

TEST(SntpSettings, Load_ValuesOutOfRange_ReplacedByDefaultsWithAWarning) {
    // GIVEN a timezone of 900, a retry interval above its range, an address of 64 characters, a boot delay of
    // the wrong kind and no "is_enabled"
    const std::string long_address = "udp://" + std::string(53, 'a') + ":1234";
    ASSERT_EQ(long_address.size(), 64u);
    const SntpSettings settings = loaded_settings(with_file(
        R"({"timezone": 900, "retry_sync_interval": 3601, "boot_delay": "soon", "background_sync_interval": 7200,
            "server_address": ")" +
        long_address + "\"}"));
    EXPECT_EQ(settings.timezone_offset, 240);
    // 3601 is one above the maximum of 3600.
    EXPECT_EQ(settings.retry_sync_interval, 600);
    EXPECT_EQ(settings.boot_delay, 300);
    EXPECT_EQ(settings.background_sync_interval, 7200);
    EXPECT_STREQ(settings.server_address, SNTP_DEFAULT_SERVER);
    // A missing key reads as its default, which is true.
    EXPECT_TRUE(settings.is_enabled);
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mInvalid timezone setting, loading default"));
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mInvalid retry_sync_interval setting, loading default"));
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mInvalid server_address setting, loading default"));
    // A key of the wrong kind is completed with its default by the settings file itself.
    EXPECT_FALSE(logged("Invalid boot_delay"));
    // The next write puts the default back into the file.
    EXPECT_NE(sntp_test::stored_settings().find("\"boot_delay\":\t300"), std::string::npos);
}

TEST(SntpSettings, Save_RefusedValue_LeavesTheStoredOneAndStillSucceeds) {
    // GIVEN a stored timezone of 60
    SntpSettings after = {};
    bool result = false;
    storage_test::run_with_storage(
        [&](Storage*) {
            Sntp* sntp = sntp_test::start_sntp();
            SntpSettings offer = {};
            sntp_get_settings(sntp, &offer);
            // 900 exceeds the maximum of 840 and is refused, while 90 and the address are valid
            // and get saved.
            offer.timezone_offset = 900;
            offer.boot_delay = 90;
            snprintf(offer.server_address, sizeof(offer.server_address), "udp://10.0.0.1:123");
            result = sntp_set_settings(sntp, &offer);
            sntp_get_settings(sntp, &after);
            sntp_test::stop_using(sntp);
        },
        with_file(R"({"timezone": 60})"));
    // The call succeeds despite the refused value, since the file opened and was written.
    EXPECT_TRUE(result);
    // The reload after saving returns the stored 60, not the offered 900.
    EXPECT_EQ(after.timezone_offset, 60);
    EXPECT_EQ(after.boot_delay, 90);
    EXPECT_STREQ(after.server_address, "udp://10.0.0.1:123");
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mInvalid timezone setting save attempt"));
    const std::string file = sntp_test::stored_settings();
    EXPECT_NE(file.find("\"timezone\":\t60"), std::string::npos) << file;
    EXPECT_NE(file.find("\"boot_delay\":\t90"), std::string::npos) << file;
}

TEST(SntpSettings, Save_AddressWithoutTerminatorOrEmpty_Refused) {
    bool results[2] = {};
    SntpSettings after = {};
    storage_test::run_with_storage([&](Storage*) {
        Sntp* sntp = sntp_test::start_sntp();
        SntpSettings offer = {};
        sntp_get_settings(sntp, &offer);
        // There is no terminator anywhere in the 64 bytes, so strnlen returns 64 and the value is
        // refused.
        memset(offer.server_address, 'a', sizeof(offer.server_address));
        results[0] = sntp_set_settings(sntp, &offer);
        // An empty address has length 0 and is refused too.
        offer.server_address[0] = '\0';
        results[1] = sntp_set_settings(sntp, &offer);
        sntp_get_settings(sntp, &after);
        sntp_test::stop_using(sntp);
    });
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    // Both offers were refused, so the default from the first load remains.
    EXPECT_STREQ(after.server_address, SNTP_DEFAULT_SERVER);
}

TEST(SntpSettings, NoCard_LoadFailsToDefaultsAndSaveReportsFailure) {
    storage_test::StorageOptions options;
    // Without a card the file cannot be opened: loading falls back to defaults and saving fails.
    options.card.card_present = false;
    bool result = true;
    SntpSettings after = {};
    storage_test::run_with_storage(
        [&](Storage*) {
            Sntp* sntp = sntp_test::start_sntp();
            SntpSettings offer = {};
            sntp_get_settings(sntp, &offer);
            offer.timezone_offset = 0;
            result = sntp_set_settings(sntp, &offer);
            sntp_get_settings(sntp, &after);
            sntp_test::stop_using(sntp);
        },
        options);
    EXPECT_FALSE(result);
    // The failed save skipped the reload, so the offered 0 never replaced the default 240.
    EXPECT_EQ(after.timezone_offset, 240);
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mFailed to load timezone setting, using default"));
    EXPECT_TRUE(logged("[W][SntpSettings] \033[0mFailed to load is_enabled setting, using default"));
}

TEST(SntpSettings, UtcTimestamp_IsTheClockLessTheOffset) {
    struct Case {
        int32_t offset;
        int64_t expected_difference; // clock − UTC, seconds
    };
    // The expected difference is offset × 60: an offset of 840 minutes gives 50400 s.
    const Case cases[] = {{60, 3600}, {-720, -43200}, {0, 0}, {840, 50400}};
    for (const Case& c : cases) {
        int64_t difference = 0;
        // Each case gets a fresh storage run, so each one starts from default settings.
        storage_test::run_with_storage([&](Storage*) {
            Sntp* sntp = sntp_test::start_sntp();
            SntpSettings settings = {};
            sntp_get_settings(sntp, &settings);
            settings.timezone_offset = c.offset;
            ASSERT_TRUE(sntp_set_settings(sntp, &settings));
            // sntp_set_settings returns only after the offset has been applied, so the read that
            // follows uses the new offset.
            kivo_hal_rtc_set_timestamp(1700000000);
            difference = 1700000000 - static_cast<int64_t>(sntp_get_utc_timestamp(sntp));
            sntp_test::stop_using(sntp);
        });
        EXPECT_EQ(difference, c.expected_difference) << "offset " << c.offset;
    }
}

} // namespace

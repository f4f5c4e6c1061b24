// SPDX-License-Identifier: Apache-2.0
#include "sntp_test_fixture.h"

#include "core/kernel.h"

#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The info line the service prints while Wi-Fi is missing, with the colour-reset sequence that
// precedes it in the device log.
constexpr const char* kNoWifi = "[I][SntpSvc] \033[0mNot synchronising: the device has no Wi-Fi yet";

size_t count(const std::string& line) {
    const std::string log = host_test::device_log();
    size_t n = 0;
    // Each new search starts one past the last match, so every occurrence is counted, overlapping
    // ones included.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        n++;
    }
    return n;
}

TEST(SntpSchedule, Enabled_FirstAttemptAfterTheBootDelaySaysOnceThatThereIsNoWifi) {
    // These start values fail the expectations unless the storage run assigns them.
    size_t before_delay = 1;
    size_t after_delay = 0;
    storage_test::run_with_storage([&](Storage*) {
        Sntp* sntp = sntp_test::start_sntp();
        // One second short of the default 300 s boot delay, so no attempt has run yet.
        kivo_delay_ms(299 * 1000);
        before_delay = count(kNoWifi);
        kivo_delay_ms(2 * 1000);
        after_delay = count(kNoWifi);
        kivo_delay_ms(3600 * 1000); // six more retry periods
        sntp_test::stop_using(sntp);
    });
    EXPECT_EQ(before_delay, 0u);
    EXPECT_EQ(after_delay, 1u);
    // The count is still one after many more periods, since the notice is logged only once.
    EXPECT_EQ(count(kNoWifi), 1u);
    EXPECT_EQ(count("[I][SntpSvc] \033[0mService started"), 1u);
    // No exchange ever starts without Wi-Fi.
    EXPECT_EQ(count("SNTP time update"), 0u);
}

TEST(SntpSchedule, Disabled_NoAttemptUntilEnabledThenOneAtOnce) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) {
        // Only is_enabled is stored; every other key loads as its default.
        storage_test::write_host_file(sntp_test::settings_path(state_dir), R"({"is_enabled": false})");
    };
    size_t while_disabled = 1;
    size_t after_enabling = 0;
    storage_test::run_with_storage(
        [&](Storage*) {
            Sntp* sntp = sntp_test::start_sntp();
            // A full hour passes while disabled; the timer never started, so nothing is logged.
            kivo_delay_ms(3600 * 1000);
            while_disabled = count(kNoWifi);
            SntpSettings settings = {};
            sntp_get_settings(sntp, &settings);
            settings.is_enabled = true;
            ASSERT_TRUE(sntp_set_settings(sntp, &settings));
            kivo_delay_tick(1); // the attempt is due at once, before any time passes for the schedule
            after_enabling = count(kNoWifi);
            sntp_test::stop_using(sntp);
        },
        options);
    EXPECT_EQ(while_disabled, 0u);
    EXPECT_EQ(after_enabling, 1u);
}

} // namespace

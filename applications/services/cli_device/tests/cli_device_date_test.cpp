// SPDX-License-Identifier: Apache-2.0
// "date": reading and setting the real-time clock, and what it refuses.

#include "cli_device_test_fixture.h"

#include "kivo_hal_rtc.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>

using cli_device_test::run_command;
using cli_device_test::run_with_cli;
using cli_test::ShellSession;

TEST(CliDeviceDate, Set_ThenTheClockRunsOnFromThere) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        // 2024-02-29 was a Thursday (4).
        EXPECT_EQ(run_command(session, "date 2024-02-29 23:59:58 4"),
                  "New datetime is: 2024-02-29 23:59:58 4");
        // 1709251198 is 1709251200, the Unix seconds of 2024-03-01 00:00:00 (1704067200 for
        // 2024-01-01 plus 60 days of 86400 s), minus 2, so the clock holds the set date and time
        // as UTC seconds.
        EXPECT_EQ(kivo_hal_rtc_get_timestamp(), 1709251198U);
        // One tick is one millisecond here: 2000 ticks carry 23:59:58 past midnight, and the next
        // read shows the new day, the new month and the weekday moving from 4 to 5.
        kivo_delay_tick(2000);
        EXPECT_EQ(run_command(session, "date"), "2024-03-01 00:00:00 5");
        // 2099-12-31 and 2000-01-01 are the ends of the accepted range; the refusal cases below
        // sit one day beyond each.
        EXPECT_EQ(run_command(session, "date 2099-12-31 00:00:00 4"),
                  "New datetime is: 2099-12-31 00:00:00 4");
        EXPECT_EQ(run_command(session, "date 2000-01-01 00:00:00 6"),
                  "New datetime is: 2000-01-01 00:00:00 6");
    });
}

TEST(CliDeviceDate, BadText_IsAFormatError_AndTheClockStays) {
    struct Case {
        const char* args;
        int fields;
    };
    // The number with each case is what the message reports as sscanf's count of filled fields;
    // for example, "2024/02/29" gives 1 because only the year is read before the '/'.
    const Case cases[] = {
        {"2024-02-29 13:45", 5},
        {"tomorrow", 0},
        {"2024/02/29 13:45:10 4", 1},
        {"2024-02-29 13:45:10", 6},
        {"2024-02-29 13:45:10 4 extra", 6},
    };
    run_with_cli([&](CliRegistry* registry) {
        ShellSession session(registry);
        (void)run_command(session, "date 2030-06-15 12:00:00 6");
        for (const Case& c : cases) {
            EXPECT_EQ(run_command(session, std::string("date ") + c.args),
                      std::string("Invalid datetime format, use `%Y-%m-%d %H:%M:%S %u`. sscanf ") +
                          std::to_string(c.fields) + " " + c.args);
        }
        EXPECT_EQ(run_command(session, "date"), "2030-06-15 12:00:00 6");
    });
}

TEST(CliDeviceDate, ImpossibleDateOrTime_IsRefused_AndTheClockStays) {
    // Every line here parses into all its fields but names an impossible date, time or weekday, or
    // a year outside 2000 to 2099. Weekday 260 is 256 + 4, so cutting it to a byte would give 4,
    // the right Thursday, and the case passes only if the full value is checked.
    const char* const cases[] = {
        "2023-02-29 10:00:00 3", // not a leap year
        "2024-04-31 10:00:00 2", // April has 30 days
        "2024-13-01 10:00:00 1",   "2024-00-10 10:00:00 1", "2024-01-00 10:00:00 1",
        "2024-01-01 24:00:00 1",   "2024-01-01 23:60:00 1", "2024-01-01 23:59:60 1",
        "2024-02-29 13:45:10 5", // a Thursday, not a Friday
        "2024-02-29 13:45:10 0",   "2024-02-29 13:45:10 8", "1999-12-31 23:59:59 5",
        "2100-01-01 00:00:00 5",   // outside the clock's calendar
        "2024-02-29 13:45:10 260", // would be a Thursday if cut to a byte
        "2024--2-29 13:45:10 4",
    };
    run_with_cli([&](CliRegistry* registry) {
        ShellSession session(registry);
        (void)run_command(session, "date 2030-06-15 12:00:00 6");
        for (const char* args : cases) {
            EXPECT_EQ(run_command(session, std::string("date ") + args), "Invalid datetime data") << args;
        }
        EXPECT_EQ(run_command(session, "date"), "2030-06-15 12:00:00 6");
    });
}

// SPDX-License-Identifier: Apache-2.0
// The countdown: its text in both directions and hour modes, once a second on the virtual clock, long
// spans, and a start before the time service is up.

#include "countdown.h"
#include "gui_test_fixture.h"
#include "sntp_test_fixture.h"

#include "core/kernel.h"
#include "kivo_hal_rtc.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui_test {
namespace {

// The real-time clock is set to local time, while countdown targets are in UTC seconds.
constexpr uint32_t kLocalNow = 1700000000;
constexpr int64_t kOffsetSeconds = 240 * 60; // the default time zone, minutes east of UTC
// 1700000000 - 240*60 = 1699985600, the UTC second matching kLocalNow.
constexpr int64_t kUtcNow = kLocalNow - kOffsetSeconds;

// Moves the kernel clock (which the real-time clock follows) and the graphics clock together, in the
// countdown's 100 ms steps.
void pass(Rig& rig, uint32_t ms) {
    // The loop steps in 100 ms units, so an amount that is not a multiple rounds up: 150 passes
    // 200 ms.
    for (uint32_t done = 0; done < ms; done += 100) {
        kivo_delay_ms(100);
        rig.advance(100);
    }
}

std::string text(Countdown* countdown) {
    // The countdown's base widget is read as a Label, so its text comes back through
    // label_get_text.
    return label_get_text(reinterpret_cast<Label*>(countdown_get_base(countdown)));
}

// Runs body with the time service up and the clock at kLocalNow.
void with_time(const std::function<void(Rig& rig)>& body) {
    // The time service is started and the clock set before body runs, and the service is stopped
    // after it returns.
    run_with_gui([&](Rig& rig) {
        Sntp* sntp = sntp_test::start_sntp();
        kivo_hal_rtc_set_timestamp(kLocalNow);
        body(rig);
        sntp_test::stop_using(sntp);
    });
}

// Text appears at begin, without waiting a second. The hour shows only when nonzero or always, by
// mode. After 900 ms the text is unchanged; at 1000 ms it drops by one second. Once the full 90 s
// have passed it holds at zero for the further 5 s, with no negative time.
TEST(CountdownTest, TimeLeft_CountsDownOnceASecondAndStaysAtZero) {
    with_time([](Rig& rig) {
        Countdown* short_form = countdown_alloc(rig.front_screen());
        Countdown* long_form = countdown_alloc(rig.back_screen());
        countdown_begin(short_form, kUtcNow + 90, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero);
        countdown_begin(long_form, kUtcNow + 90, CountdownDirectionTimeLeft, CountdownShowHourAlways);
        EXPECT_EQ(text(short_form), "01:30");
        EXPECT_EQ(text(long_form), "00:01:30");
        pass(rig, 900);
        EXPECT_EQ(text(short_form), "01:30");
        pass(rig, 100);
        EXPECT_EQ(text(short_form), "01:29");
        pass(rig, 89000);
        EXPECT_EQ(text(short_form), "00:00");
        EXPECT_EQ(text(long_form), "00:00:00");
        pass(rig, 5000);
        EXPECT_EQ(text(short_form), "00:00");
    });
}

TEST(CountdownTest, Text_FullHoursAndTimeSince) {
    with_time([](Rig& rig) {
        struct Case {
            int64_t target;
            CountdownDirection direction;
            CountdownShowHour show_hour;
            const char* expected;
        };
        // Hours are not wrapped: 61 h and 1000 h print in full, and 3662 s gives 01:01:02. A
        // target in the future under TimeSince gives 00:00. For INT64_MIN the elapsed time is
        // 1699985600 + 2^63 s, above INT64_MAX, yet it prints exactly: 9223372038554761408 / 3600
        // = 2562047788487433 h with 2608 s (43:28) left over. INT64_MAX leaves 9223372035154790207
        // s, which is 2562047787542997 h with 1007 s (16:47).
        const Case cases[] = {
            {kUtcNow + 61 * 3600, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero, "61:00:00"},
            {kUtcNow + 3600 + 62, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero, "01:01:02"},
            {kUtcNow + 1000 * 3600, CountdownDirectionTimeLeft, CountdownShowHourAlways, "1000:00:00"},
            {kUtcNow - 125, CountdownDirectionTimeSince, CountdownShowHourWhenNonZero, "02:05"},
            {kUtcNow + 125, CountdownDirectionTimeSince, CountdownShowHourWhenNonZero, "00:00"},
            {INT64_MIN, CountdownDirectionTimeSince, CountdownShowHourAlways, "2562047788487433:43:28"},
            {INT64_MAX, CountdownDirectionTimeLeft, CountdownShowHourAlways, "2562047787542997:16:47"},
        };
        for (const Case& c : cases) {
            Countdown* countdown = countdown_alloc(rig.back_screen());
            countdown_begin(countdown, c.target, c.direction, c.show_hour);
            EXPECT_EQ(text(countdown), c.expected) << c.target;
            countdown_free(countdown);
        }
        Countdown* since = countdown_alloc(rig.back_screen());
        countdown_begin(since, kUtcNow - 125, CountdownDirectionTimeSince, CountdownShowHourWhenNonZero);
        pass(rig, 1000);
        // TimeSince counts upward: 125 s becomes 126 s after one more second.
        EXPECT_EQ(text(since), "02:06");
    });
}

TEST(CountdownTest, BeforeTheTimeServiceIsUp_WaitsWithoutHoldingUpTheCaller) {
    run_with_gui([](Rig& rig) {
        // GIVEN no time service yet: creating and beginning a countdown under the lock returns at once
        Countdown* countdown = countdown_alloc(rig.front_screen());
        countdown_begin(countdown, kUtcNow + 90, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero);
        // With no time service yet, begin renders nothing and returns. Once the service runs and
        // the clock is set, one second later the text shows 90 - 1 = 89 s.
        EXPECT_EQ(text(countdown), "");
        Sntp* sntp = sntp_test::start_sntp();
        kivo_hal_rtc_set_timestamp(kLocalNow);
        pass(rig, 1000);
        EXPECT_EQ(text(countdown), "01:29");
        countdown_free(countdown);
        // Time passed after the free exercises the countdown's timer; it must not touch the freed
        // countdown.
        pass(rig, 1000); // the timer went with it
        sntp_test::stop_using(sntp);
    });
}

TEST(CountdownTest, Paused_UntilBegun) {
    with_time([](Rig& rig) {
        Countdown* countdown = countdown_alloc(rig.front_screen());
        pass(rig, 2000);
        EXPECT_EQ(text(countdown), "");
        Color red = {};
        red.value = 0x80FF0000u;
        countdown_set_text_color(countdown, red);
        countdown_begin(countdown, kUtcNow, CountdownDirectionTimeLeft, CountdownShowHourWhenNonZero);
        // Without a begin the text stays empty through 2 s. Setting a colour first does not hold
        // up the begin, and a target equal to now reads 00:00.
        EXPECT_EQ(text(countdown), "00:00");
    });
}

// The value 2 lies just past each enumeration, and each gives its own message.
TEST(CountdownDeathTest, EnumerationsOutOfRange_AreFatal) {
    EXPECT_EXIT(run_with_gui([](Rig& rig) {
                    countdown_begin(countdown_alloc(rig.front_screen()), 0,
                                    static_cast<CountdownDirection>(2), CountdownShowHourAlways);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "Countdown: direction out of range");
    EXPECT_EXIT(run_with_gui([](Rig& rig) {
                    countdown_begin(countdown_alloc(rig.front_screen()), 0, CountdownDirectionTimeLeft,
                                    static_cast<CountdownShowHour>(2));
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "Countdown: hour mode out of range");
}

} // namespace
} // namespace gui_test

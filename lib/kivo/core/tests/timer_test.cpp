// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/thread.h"
#include "core/timer.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using device_fixture::run_as_interrupt;
using host_test::run_device;

namespace {

// Ticks at which the callback ran; read by the test thread after kivo_timer_flush or a stop.
struct Firings {
    // Written by the timer callback on the device side; the test reads it only after run_device
    // returns.
    std::vector<uint32_t> ticks;
    // Records the tick at which the callback ran, so each test can compare exact firing times.
    static void record(void* context) { static_cast<Firings*>(context)->ticks.push_back(kivo_get_tick()); }
};

} // namespace

// Assuming the timer starts at tick 0, as the expected values require, a 100-tick period over 350
// ticks fires at 100, 200 and 300. The stop at tick 350 comes before 400.
TEST(KivoTimer, Periodic_FiresOncePerPeriodUntilStopped) {
    Firings firings;
    bool running_after_stop = true;
    run_device([&] {
        KivoTimer* timer = kivo_timer_alloc(Firings::record, KivoTimerTypePeriodic, &firings);
        EXPECT_FALSE(kivo_timer_is_running(timer));
        ASSERT_EQ(kivo_timer_start(timer, 100), KivoStatusOk);
        kivo_delay_tick(350);
        EXPECT_EQ(kivo_timer_stop(timer), KivoStatusOk);
        // Flushing before reading the running flag means the stop has taken effect when it is
        // sampled.
        kivo_timer_flush();
        running_after_stop = kivo_timer_is_running(timer);
        // Had the stop failed, these extra 300 ticks would add firings at 400, 500 and 600.
        kivo_delay_tick(300);
        kivo_timer_free(timer);
    });
    EXPECT_EQ(firings.ticks, (std::vector<uint32_t>{100, 200, 300}));
    EXPECT_FALSE(running_after_stop);
}

// A one-shot timer with 25 ticks fires once at tick 25. It then stays silent for the remaining 175
// ticks and reports itself not running.
TEST(KivoTimer, Once_FiresOnceAndGoesDormant) {
    Firings firings;
    bool running = true;
    run_device([&] {
        KivoTimer* timer = kivo_timer_alloc(Firings::record, KivoTimerTypeOnce, &firings);
        ASSERT_EQ(kivo_timer_start(timer, 25), KivoStatusOk);
        kivo_delay_tick(200);
        running = kivo_timer_is_running(timer);
        kivo_timer_free(timer);
    });
    EXPECT_EQ(firings.ticks, (std::vector<uint32_t>{25}));
    EXPECT_FALSE(running);
}

// Restarting at tick 300 moves the next firing to 300 + 500 = 800, then 1300. Without the reset it
// would fire at 500 and 1000.
TEST(KivoTimer, StartOnARunningTimer_RestartsItsPeriodFromNow) {
    Firings firings;
    run_device([&] {
        KivoTimer* timer = kivo_timer_alloc(Firings::record, KivoTimerTypePeriodic, &firings);
        ASSERT_EQ(kivo_timer_start(timer, 500), KivoStatusOk);
        kivo_delay_tick(300);
        ASSERT_EQ(kivo_timer_start(timer, 500), KivoStatusOk);
        kivo_delay_tick(1000);
        kivo_timer_stop(timer);
        kivo_timer_free(timer);
    });
    EXPECT_EQ(firings.ticks, (std::vector<uint32_t>{800, 1300}));
}

namespace {
struct SlowCallback {
    // Atomic because the timer callback writes these fields while the test thread reads them.
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
};
} // namespace

// The callback starts at tick 10 and runs until about tick 60. Sampling at tick 15 catches it
// inside, so free has to wait for it.
TEST(KivoTimer, Free_WaitsForARunningCallbackAndNoCallFollows) {
    // GIVEN a periodic timer whose callback takes 50 ticks and is running
    // WHEN the timer is freed
    // THEN free returns only after the callback has finished, and the callback never runs again
    SlowCallback slow;
    bool inside_after_free = true;
    int calls_after_free = 0;
    run_device([&] {
        KivoTimer* timer = kivo_timer_alloc(
            [](void* context) {
                auto* s = static_cast<SlowCallback*>(context);
                s->inside = true;
                kivo_delay_tick(50);
                ++s->calls;
                s->inside = false;
            },
            KivoTimerTypePeriodic, &slow);
        ASSERT_EQ(kivo_timer_start(timer, 10), KivoStatusOk);
        kivo_delay_tick(15);
        ASSERT_TRUE(slow.inside);
        kivo_timer_free(timer);
        inside_after_free = slow.inside;
        calls_after_free = slow.calls;
        kivo_delay_tick(500);
    });
    EXPECT_FALSE(inside_after_free);
    EXPECT_EQ(calls_after_free, 1);
    EXPECT_EQ(slow.calls, calls_after_free);
}

// Covers three misuses: a start with the largest 32-bit period, an alloc with a null callback, and
// a start from interrupt context. The crash tag shows which context failed the check.
TEST(KivoTimerDeathTest, Misuse_Crashes) {
    EXPECT_EXIT(run_device([] {
                    KivoTimer* timer = kivo_timer_alloc([](void*) {}, KivoTimerTypeOnce, nullptr);
                    kivo_timer_start(timer, 0xFFFFFFFF);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { kivo_timer_alloc(nullptr, KivoTimerTypeOnce, nullptr); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] {
                    KivoTimer* timer = kivo_timer_alloc([](void*) {}, KivoTimerTypeOnce, nullptr);
                    run_as_interrupt([&] { kivo_timer_start(timer, 10); });
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
}

// SPDX-License-Identifier: Apache-2.0
#include "core/event_flag.h"
#include "core/kernel.h"
#include "core/timer.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// Set returns the word after the change and clear the word before it. Traced: 0x5 | 0x800000 gives
// 0x800005; clearing 0x4 returns 0x800005 and leaves 0x800001; clearing 0x2, which is not set,
// still returns the unchanged 0x800001. 0x800000 is bit 23, the highest bit the death test below
// lets through.
TEST(KivoEventFlag, SetAndClear_ReturnTheWordAfterAndBefore) {
    run_device([] {
        KivoEventFlag* flag = kivo_event_flag_alloc();
        EXPECT_EQ(kivo_event_flag_set(flag, 0x5), 0x5u);
        EXPECT_EQ(kivo_event_flag_set(flag, 0x800000), 0x800005u);
        EXPECT_EQ(kivo_event_flag_clear(flag, 0x4), 0x800005u);
        EXPECT_EQ(kivo_event_flag_get(flag), 0x800001u);
        EXPECT_EQ(kivo_event_flag_clear(flag, 0x2), 0x800001u);
        kivo_event_flag_free(flag);
    });
}

TEST(KivoEventFlag, Wait_ClearsOnlyTheAwaitedBitsUnlessNoClear) {
    struct Case {
        uint32_t flags;
        uint32_t options;
        // What the wait returns: the word as it was before clearing when the wait is satisfied,
        // otherwise an error code.
        uint32_t result;
        // The word after the wait, read with kivo_event_flag_get.
        uint32_t left;
    };
    // Every case starts from 0x7. For {0x9, Any}, only bit 0 of 0x9 is set, which is enough;
    // clearing 0x9 from 0x7 leaves 0x6. For {0x3, All | NoClear}, both bits are present but
    // nothing is cleared, so 0x7 stays.
    const Case cases[] = {
        {0x3, KivoFlagWaitAny, 0x7, 0x4},
        {0x3, KivoFlagWaitAll, 0x7, 0x4},
        {0x9, KivoFlagWaitAny, 0x7, 0x6},
        {0x3, KivoFlagWaitAll | KivoFlagNoClear, 0x7, 0x7},
        {0x1, KivoFlagWaitAny | KivoFlagNoClear, 0x7, 0x7},
        // Not satisfied: nothing is cleared.
        {0xC, KivoFlagWaitAll, KivoFlagErrorResource, 0x7},
        {0x18, KivoFlagWaitAny, KivoFlagErrorResource, 0x7},
    };
    run_device([&] {
        KivoEventFlag* flag = kivo_event_flag_alloc();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << " options " << c.options);
            kivo_event_flag_set(flag, 0x7);
            // A timeout of 0 makes the wait return at once, so an unsatisfied wait reports
            // KivoFlagErrorResource and not a timeout.
            EXPECT_EQ(kivo_event_flag_wait(flag, c.flags, c.options, 0), c.result);
            EXPECT_EQ(kivo_event_flag_get(flag), c.left);
            // Clears all 24 usable bits, so the next case starts again from exactly 0x7.
            kivo_event_flag_clear(flag, 0xFFFFFF);
        }
        kivo_event_flag_free(flag);
    });
}

TEST(KivoEventFlag, UnsatisfiedWait_TimesOutAfterItsTicks) {
    uint32_t waited = 0;
    uint32_t result = 0;
    uint32_t left = 0;
    run_device([&] {
        KivoEventFlag* flag = kivo_event_flag_alloc();
        kivo_event_flag_set(flag, 0x1);
        const uint32_t t0 = kivo_get_tick();
        result = kivo_event_flag_wait(flag, 0x3, KivoFlagWaitAll, 10);
        // On the simulated device the tick only moves while threads sleep, so an unsatisfied wait
        // of 10 ticks ends exactly 10 ticks later.
        waited = kivo_get_tick() - t0;
        left = kivo_event_flag_get(flag);
        kivo_event_flag_free(flag);
    });
    EXPECT_EQ(result, KivoFlagErrorTimeout);
    EXPECT_EQ(waited, 10u);
    // A wait that timed out clears nothing, so the one bit that was set is still there.
    EXPECT_EQ(left, 0x1u);
}

// The setter sets bit 0 at tick 5 and bit 1 at tick 10. WaitAll ignores the first set, wakes at 10
// and then clears both bits, so the word ends at 0.
TEST(KivoEventFlag, WaitAll_IsSatisfiedBySetsFromAnotherThread) {
    uint32_t result = 0;
    uint32_t woken_at = 0;
    uint32_t left = 0xFF;
    run_device([&] {
        KivoEventFlag* flag = kivo_event_flag_alloc();
        {
            HelperThread setter("setter", [&] {
                kivo_delay_tick(5);
                kivo_event_flag_set(flag, 0x1);
                kivo_delay_tick(5);
                kivo_event_flag_set(flag, 0x2);
            });
            result = kivo_event_flag_wait(flag, 0x3, KivoFlagWaitAll, KivoWaitForever);
            woken_at = kivo_get_tick();
        }
        left = kivo_event_flag_get(flag);
        kivo_event_flag_free(flag);
    });
    EXPECT_EQ(result, 0x3u);
    EXPECT_EQ(woken_at, 10u);
    EXPECT_EQ(left, 0u);
}

TEST(KivoEventFlag, SetFromInterrupt_LandsOnceTheTimerThreadRan) {
    uint32_t in_isr = 0;
    uint32_t after_flush = 0;
    uint32_t result = 0;
    uint32_t woken_at = 0;
    run_device([&] {
        KivoEventFlag* flag = kivo_event_flag_alloc();
        // Inside the interrupt the set already returns the word after the change (0x30). The test
        // still flushes the kernel timer thread before it reads the word, because the test name
        // says bits set from an interrupt land only once that thread has run.
        run_as_interrupt([&] { in_isr = kivo_event_flag_set(flag, 0x30); });
        kivo_timer_flush();
        after_flush = kivo_event_flag_get(flag);
        kivo_event_flag_clear(flag, 0x30);

        // A waiting thread is woken by a set from an interrupt.
        {
            HelperThread device("device", [&] {
                kivo_delay_tick(4);
                // The interrupt is raised at tick 4 from a helper thread. The wait on the test
                // thread ends then, well within its timeout of 100.
                run_as_interrupt([&] { kivo_event_flag_set(flag, 0x2); });
            });
            result = kivo_event_flag_wait(flag, 0x2, KivoFlagWaitAny, 100);
            woken_at = kivo_get_tick();
        }
        kivo_event_flag_free(flag);
    });
    EXPECT_EQ(in_isr, 0x30u);
    EXPECT_EQ(after_flush, 0x30u);
    EXPECT_EQ(result, 0x2u);
    EXPECT_EQ(woken_at, 4u);
}

TEST(KivoEventFlagDeathTest, BitsAbove23AndWaitInInterrupt_Crash) {
    EXPECT_EXIT(run_device([] { kivo_event_flag_set(kivo_event_flag_alloc(), 0x1000000); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { kivo_event_flag_clear(kivo_event_flag_alloc(), 0x80000000); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    // 0x1000001 includes bit 24, so the check fails even though bit 0 is valid.
    EXPECT_EXIT(run_device([] { kivo_event_flag_wait(kivo_event_flag_alloc(), 0x1000001, 0, 0); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] {
                    KivoEventFlag* flag = kivo_event_flag_alloc();
                    // Waiting inside an interrupt crashes. The report names the context "ISR
                    // TestIrq", the default name that run_as_interrupt uses.
                    run_as_interrupt([&] { kivo_event_flag_wait(flag, 0x1, 0, 0); });
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
}

// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// A fresh test thread has no flags set, so waiting for 0x1 can't be satisfied. With a timeout of 0
// the wait returns KivoFlagErrorResource at once with no tick passing. With a timeout of 10 it
// returns KivoFlagErrorTimeout after exactly 10 ticks.
TEST(KivoThreadFlags, UnsatisfiedWait_GivesResourceAtOnceOrTimeoutAfterItsTicks) {
    struct Case {
        uint32_t timeout;
        uint32_t result;
        uint32_t ticks;
    };
    const Case cases[] = {{0, KivoFlagErrorResource, 0}, {10, KivoFlagErrorTimeout, 10}};
    run_device([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "timeout " << c.timeout);
            const uint32_t t0 = kivo_get_tick();
            EXPECT_EQ(kivo_thread_flags_wait(0x1, KivoFlagWaitAny, c.timeout), c.result);
            // Measures the elapsed device ticks, so an early or late return changes the
            // difference, not only the result code.
            EXPECT_EQ(kivo_get_tick() - t0, c.ticks);
        }
    });
}

// Every call with bit 31 set is rejected, whether in the bits to set (0x80000001) or in the bits
// to wait for. A null thread id is rejected as well.
TEST(KivoThreadFlags, Bit31_IsAParameterErrorEverywhere) {
    run_device([] {
        const KivoThreadId self = kivo_thread_get_current_id();
        EXPECT_EQ(kivo_thread_flags_set(self, 0x80000001), KivoFlagErrorParameter);
        EXPECT_EQ(kivo_thread_flags_set(nullptr, 0x1), KivoFlagErrorParameter);
        EXPECT_EQ(kivo_thread_flags_wait(0x80000000, KivoFlagWaitAny, 0), KivoFlagErrorParameter);
        // Shows that the rejected set of 0x80000001 did not quietly apply its valid low bit 0x1 to
        // the current thread's word.
        EXPECT_EQ(kivo_thread_flags_get(), 0u);
    });
}

// Each case starts from the word 0x7 and waits with a timeout of 0, so every wait here is already
// satisfied. In the case 0x41 with WaitAny, bit 0 satisfies the wait and only the requested bits
// are cleared: 0x7 & ~0x41 = 0x6. The absent bit 0x40 is harmless. With NoClear all three bits
// stay.
TEST(KivoThreadFlags, Wait_ClearsOnlyTheRequestedBitsUnlessNoClear) {
    struct Case {
        uint32_t flags;
        uint32_t options;
        uint32_t left;
    };
    const Case cases[] = {
        {0x3, KivoFlagWaitAny, 0x4},
        {0x3, KivoFlagWaitAll, 0x4},
        {0x41, KivoFlagWaitAny, 0x6},
        {0x3, KivoFlagWaitAll | KivoFlagNoClear, 0x7},
        {0x1, KivoFlagWaitAny | KivoFlagNoClear, 0x7},
    };
    run_device([&] {
        const KivoThreadId self = kivo_thread_get_current_id();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << " options " << c.options);
            // Set returns the word after setting, so the expected 0x7 also proves the previous
            // case left nothing behind.
            EXPECT_EQ(kivo_thread_flags_set(self, 0x7), 0x7u);
            // The result is the word as seen, unrequested bits included.
            EXPECT_EQ(kivo_thread_flags_wait(c.flags, c.options, 0), 0x7u);
            EXPECT_EQ(kivo_thread_flags_get(), c.left);
            // Clear returns the word as it was before clearing. Clearing all 31 usable bits resets
            // the word to zero for the next case.
            EXPECT_EQ(kivo_thread_flags_clear(0x7FFFFFFF), c.left);
        }
    });
}

// Bit 0 arrives at tick 5 and bit 1 at tick 10. The WaitAll wait must stay blocked after the first
// wake-up and return only at tick 10, clearing both bits. `left` starts at 0xFF so that a wait
// that never ran cannot pass.
TEST(KivoThreadFlags, WaitAll_CollectsBitsSetAtDifferentTimesByAnotherThread) {
    uint32_t result = 0;
    uint32_t woken_at = 0;
    uint32_t left = 0xFF;
    run_device([&] {
        const KivoThreadId self = kivo_thread_get_current_id();
        {
            // The inner block ends the helper's scope before the device lambda returns.
            HelperThread setter("setter", [&] {
                kivo_delay_tick(5);
                kivo_thread_flags_set(self, 0x1);
                kivo_delay_tick(5);
                kivo_thread_flags_set(self, 0x2);
            });
            result = kivo_thread_flags_wait(0x3, KivoFlagWaitAll, 100);
            woken_at = kivo_get_tick();
            left = kivo_thread_flags_get();
        }
    });
    EXPECT_EQ(result, 0x3u);
    EXPECT_EQ(woken_at, 10u);
    EXPECT_EQ(left, 0u);
}

TEST(KivoThreadFlags, WaitAll_TimeoutCountsTheWholeWaitAcrossWakeUps) {
    // GIVEN a wait for 0x3 with a timeout of 10 ticks
    // WHEN bit 0 arrives at tick 6 and bit 1 never does
    // THEN the wait ends at tick 10, not 10 ticks after the wake-up
    uint32_t result = 0;
    uint32_t woken_at = 0;
    run_device([&] {
        const KivoThreadId self = kivo_thread_get_current_id();
        {
            HelperThread setter("setter", [&] {
                kivo_delay_tick(6);
                kivo_thread_flags_set(self, 0x1);
            });
            result = kivo_thread_flags_wait(0x3, KivoFlagWaitAll, 10);
            woken_at = kivo_get_tick();
        }
    });
    // A WaitAll that receives only some of its bits still ends as a timeout; the partial word is
    // not returned.
    EXPECT_EQ(result, KivoFlagErrorTimeout);
    EXPECT_EQ(woken_at, 10u);
}

// The flag is set from an interrupt at tick 3. The set returns the new word 0x10 and wakes a wait
// that has no timeout. A flags wait from inside the interrupt is refused with KivoFlagErrorISR
// even though its timeout is 0.
TEST(KivoThreadFlags, SetFromInterrupt_WakesTheWaiter) {
    uint32_t set_result = 0;
    uint32_t result = 0;
    uint32_t woken_at = 0;
    uint32_t wait_in_isr = 0;
    run_device([&] {
        const KivoThreadId self = kivo_thread_get_current_id();
        {
            HelperThread device("device", [&] {
                kivo_delay_tick(3);
                run_as_interrupt([&] {
                    set_result = kivo_thread_flags_set(self, 0x10);
                    wait_in_isr = kivo_thread_flags_wait(0x1, KivoFlagWaitAny, 0);
                });
            });
            result = kivo_thread_flags_wait(0x10, KivoFlagWaitAny, KivoWaitForever);
            woken_at = kivo_get_tick();
        }
    });
    EXPECT_EQ(set_result, 0x10u);
    EXPECT_EQ(result, 0x10u);
    EXPECT_EQ(woken_at, 3u);
    EXPECT_EQ(wait_in_isr, KivoFlagErrorISR);
}

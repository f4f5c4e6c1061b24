// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/semaphore.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// kivo_semaphore_alloc(maximum, initial). Space is the maximum minus the count: with 1 of 1 it
// starts at count 1 and space 0, and after one acquire the space is 1.
TEST(KivoSemaphore, Binary_GivenOnceAtCreation) {
    run_device([] {
        KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 1);
        EXPECT_EQ(kivo_semaphore_get_count(semaphore), 1u);
        EXPECT_EQ(kivo_semaphore_get_space(semaphore), 0u);
        EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusOk);
        EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusErrorResource);
        EXPECT_EQ(kivo_semaphore_get_space(semaphore), 1u);
        kivo_semaphore_free(semaphore);
    });
}

// With maximum 3 and initial 1, two releases reach 3. The third is refused and the count stays at
// 3. Exactly three zero-timeout acquires succeed before the semaphore is empty.
TEST(KivoSemaphore, Counting_ReleaseStopsAtTheMaximum) {
    run_device([] {
        KivoSemaphore* semaphore = kivo_semaphore_alloc(3, 1);
        EXPECT_EQ(kivo_semaphore_release(semaphore), KivoStatusOk);
        EXPECT_EQ(kivo_semaphore_release(semaphore), KivoStatusOk);
        EXPECT_EQ(kivo_semaphore_release(semaphore), KivoStatusErrorResource);
        EXPECT_EQ(kivo_semaphore_get_count(semaphore), 3u);
        EXPECT_EQ(kivo_semaphore_get_space(semaphore), 0u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusOk);
        }
        EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusErrorResource);
        kivo_semaphore_free(semaphore);
    });
}

// On an empty semaphore, a 10-tick timeout returns after exactly 10 ticks. Next, a helper releases
// 7 ticks after t0 is taken again, and the forever-waiting acquire returns in that same tick.
TEST(KivoSemaphore, Acquire_TimesOutAfterItsTicksOrGetsAReleaseFromAnotherThread) {
    uint32_t timed_out_after = 0;
    uint32_t acquired_at = 0;
    run_device([&] {
        KivoSemaphore* semaphore = kivo_semaphore_alloc(2, 0);
        uint32_t t0 = kivo_get_tick();
        EXPECT_EQ(kivo_semaphore_acquire(semaphore, 10), KivoStatusErrorTimeout);
        timed_out_after = kivo_get_tick() - t0;

        t0 = kivo_get_tick();
        {
            HelperThread releaser("releaser", [&] {
                kivo_delay_tick(7);
                EXPECT_EQ(kivo_semaphore_release(semaphore), KivoStatusOk);
            });
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, KivoWaitForever), KivoStatusOk);
            acquired_at = kivo_get_tick() - t0;
        }
        kivo_semaphore_free(semaphore);
    });
    EXPECT_EQ(timed_out_after, 10u);
    EXPECT_EQ(acquired_at, 7u);
}

// From an interrupt, a nonzero timeout is rejected with KivoStatusErrorParameter and the count is
// untouched. A zero-timeout acquire works normally. Later, an interrupt raised from a helper at
// tick 3 releases the semaphore and wakes the thread waiting up to 100 ticks.
TEST(KivoSemaphore, FromInterrupt_AcquireOnlyWithoutTimeoutAndReleaseWakesAWaiter) {
    uint32_t acquired_at = 0;
    run_device([&] {
        KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 1);
        run_as_interrupt([&] {
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, 5), KivoStatusErrorParameter);
            EXPECT_EQ(kivo_semaphore_get_count(semaphore), 1u);
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusOk);
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, 0), KivoStatusErrorResource);
        });
        {
            HelperThread device("device", [&] {
                kivo_delay_tick(3);
                run_as_interrupt([&] { EXPECT_EQ(kivo_semaphore_release(semaphore), KivoStatusOk); });
            });
            EXPECT_EQ(kivo_semaphore_acquire(semaphore, 100), KivoStatusOk);
            // This reads the absolute tick, and 3 is expected. That shows the earlier interrupt
            // calls used no ticks and the clock starts at 0.
            acquired_at = kivo_get_tick();
        }
        kivo_semaphore_free(semaphore);
    });
    EXPECT_EQ(acquired_at, 3u);
}

// A maximum of 0, and an initial count above the maximum (3 > 2), are both rejected by a
// kivo_check when the semaphore is allocated.
TEST(KivoSemaphoreDeathTest, Alloc_CrashesOnZeroMaximumOrInitialAboveMaximum) {
    EXPECT_EXIT(run_device([] { kivo_semaphore_alloc(0, 0); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { kivo_semaphore_alloc(2, 3); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

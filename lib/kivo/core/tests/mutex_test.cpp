// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

// A recursive mutex keeps a count per acquire. After three acquires and two releases the count is
// one, so the mutex is still owned: a helper's zero-timeout acquire returns
// KivoStatusErrorResource instead of blocking. The third release clears the owner to nullptr, and
// a fourth release is refused because nothing is held.
TEST(KivoMutex, Recursive_IsReleasedAsOftenAsTaken) {
    run_device([] {
        KivoMutex* mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusOk);
        }
        // The owner is reported as the current thread's id, so it can be compared directly with
        // kivo_thread_get_current_id().
        EXPECT_EQ(kivo_mutex_get_owner(mutex), kivo_thread_get_current_id());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusOk);
        }
        // Still held once: another thread cannot have it yet.
        KivoStatus other = KivoStatusOk;
        {
            // The helper lives in its own block so that its lifetime ends before `other` is
            // checked. Its timeout of 0 makes the acquire return at once rather than wait on the
            // held mutex.
            HelperThread taker("taker", [&] { other = kivo_mutex_acquire(mutex, 0); });
        }
        EXPECT_EQ(other, KivoStatusErrorResource);
        EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusErrorResource);
        kivo_mutex_free(mutex);
    });
}

// A normal mutex is not recursive: the holder's second acquire is treated like any other taker's.
// With timeout 0 it returns KivoStatusErrorResource at once. With timeout 5 it waits exactly five
// ticks and then returns KivoStatusErrorTimeout. One release is enough, and a second one finds
// nothing held.
TEST(KivoMutex, Normal_HolderTakingItAgainFailsLikeAnyTaker) {
    uint32_t waited = 0;
    run_device([&] {
        KivoMutex* mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
        ASSERT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusErrorResource);
        const uint32_t t0 = kivo_get_tick();
        EXPECT_EQ(kivo_mutex_acquire(mutex, 5), KivoStatusErrorTimeout);
        // The elapsed ticks are captured inside the device run and checked outside it, against the
        // requested timeout of 5.
        waited = kivo_get_tick() - t0;
        EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusErrorResource);
        kivo_mutex_free(mutex);
    });
    EXPECT_EQ(waited, 5u);
}

// Only the owner may release. A release from another thread returns KivoStatusErrorResource and
// leaves the owner unchanged.
TEST(KivoMutex, ReleaseByAnotherThread_IsResourceErrorAndKeepsTheHolder) {
    KivoStatus status = KivoStatusOk;
    bool still_held = false;
    run_device([&] {
        KivoMutex* mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
        ASSERT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusOk);
        {
            HelperThread other("other", [&] { status = kivo_mutex_release(mutex); });
        }
        still_held = kivo_mutex_get_owner(mutex) == kivo_thread_get_current_id();
        // The owner releases before the mutex is freed. The result is not checked because this
        // test's assertions are on `status` and `still_held`.
        kivo_mutex_release(mutex);
        kivo_mutex_free(mutex);
    });
    EXPECT_EQ(status, KivoStatusErrorResource);
    EXPECT_TRUE(still_held);
}

// In interrupt context, get_owner still reports the holding thread. Acquire and release both
// return KivoStatusErrorISR and leave ownership unchanged. After the thread's own release, the
// interrupt sees the owner as nullptr.
TEST(KivoMutex, FromInterrupt_AcquireAndReleaseAreRefusedButTheOwnerIsKnown) {
    run_device([] {
        KivoMutex* mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
        ASSERT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusOk);
        const KivoThreadId self = kivo_thread_get_current_id();
        run_as_interrupt([&] {
            EXPECT_EQ(kivo_mutex_get_owner(mutex), self);
            EXPECT_EQ(kivo_mutex_acquire(mutex, 0), KivoStatusErrorISR);
            EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusErrorISR);
        });
        EXPECT_EQ(kivo_mutex_get_owner(mutex), self);
        EXPECT_EQ(kivo_mutex_release(mutex), KivoStatusOk);
        run_as_interrupt([&] { EXPECT_EQ(kivo_mutex_get_owner(mutex), nullptr); });
        kivo_mutex_free(mutex);
    });
}

// Order of events: the lowest-priority holder takes the mutex, signals the semaphore, and sleeps
// 10 ticks. Meanwhile the test thread raises itself to Highest and blocks on the mutex. When the
// holder wakes it reads Highest, and after releasing it reads Lowest again.
TEST(KivoMutex, Holder_InheritsThePriorityOfAHigherWaiter) {
    // GIVEN a low-priority thread holding the mutex
    // WHEN a higher-priority thread waits for it
    // THEN the holder runs at the waiter's priority until it releases
    uint32_t while_waited_on = 0;
    uint32_t after_release = 0;
    run_device([&] {
        KivoMutex* mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
        // The semaphore has maximum 1 and starts at 0, so the test thread's acquire below returns
        // only after the holder already owns the mutex. This guarantees the test thread's mutex
        // acquire actually has to wait.
        KivoSemaphore* held = kivo_semaphore_alloc(1, 0);
        HelperThread holder(
            "holder",
            [&] {
                kivo_mutex_acquire(mutex, KivoWaitForever);
                kivo_semaphore_release(held);
                // This sleep gives the test thread time to raise its priority and start waiting on
                // the mutex before the holder samples its priority.
                kivo_delay_tick(10);
                while_waited_on = kivo_thread_get_current_priority();
                kivo_mutex_release(mutex);
                after_release = kivo_thread_get_current_priority();
            },
            KivoThreadPriorityLowest);
        ASSERT_EQ(kivo_semaphore_acquire(held, KivoWaitForever), KivoStatusOk);
        // The priority is raised only after the holder owns the mutex, so the holder can only have
        // gained Highest through the waiting thread.
        kivo_thread_set_current_priority(KivoThreadPriorityHighest);
        EXPECT_EQ(kivo_mutex_acquire(mutex, KivoWaitForever), KivoStatusOk);
        kivo_mutex_release(mutex);
        kivo_thread_set_current_priority(KivoThreadPriorityNormal);
        // The join ensures both priority samples have been written before run_device returns and
        // they are checked.
        kivo_thread_join(holder.thread());
        kivo_semaphore_free(held);
        kivo_mutex_free(mutex);
    });
    EXPECT_EQ(while_waited_on, static_cast<uint32_t>(KivoThreadPriorityHighest));
    EXPECT_EQ(after_release, static_cast<uint32_t>(KivoThreadPriorityLowest));
}

// Each case runs in a child process and is expected to exit with the crash status. The bracketed
// tag in the message names the context that hit the check: [test] for the test thread and [ISR
// TestIrq] for the simulated interrupt. The first case passes an enum value that names no mutex
// type; the second allocates from an interrupt.
TEST(KivoMutexDeathTest, UnknownTypeOrAllocInInterrupt_Crash) {
    EXPECT_EXIT(run_device([] { kivo_mutex_alloc(static_cast<KivoMutexType>(2)); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] { run_as_interrupt([] { kivo_mutex_alloc(KivoMutexTypeNormal); }); }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
}

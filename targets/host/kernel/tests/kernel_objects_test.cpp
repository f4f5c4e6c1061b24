// SPDX-License-Identifier: Apache-2.0
#include "kern_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kern;
using kern_test::run_virtual;

// The queue holds 2 four-byte items. A third send with timeout 0 fails at once, and one with
// timeout 10 fails after exactly 10 ticks of the virtual clock.
TEST(KernelQueue, FullQueue_TimesOutAfterExactlyTheTimeout) {
    bool immediate = true, timed = true;
    Tick waited = 0;
    run_virtual([&] {
        uint8_t storage[2 * 4];
        Queue q;
        queue_create(&q, storage, 2, 4);
        uint32_t v = 1;
        ASSERT_TRUE(queue_send(&q, &v, 0));
        ASSERT_TRUE(queue_send(&q, &v, 0));
        immediate = queue_send(&q, &v, 0);
        const Tick t0 = tick_count();
        timed = queue_send(&q, &v, 10);
        waited = tick_count() - t0;
        queue_delete(&q);
    });
    EXPECT_FALSE(immediate);
    EXPECT_FALSE(timed);
    EXPECT_EQ(waited, 10u);
}

TEST(KernelQueue, BlockedReceiver_GetsMessagesInOrder) {
    std::vector<uint32_t> got;
    run_virtual([&] {
        // These are static because the captureless task lambda, passed as a function pointer, can
        // reach only static objects.
        static uint8_t storage[4 * 4];
        static Queue q;
        static Task producer;
        queue_create(&q, storage, 4, 4);
        task_create(
            &producer, "producer", 16, 1024,
            [](void*) {
                // The producer sleeps one tick before each send, so the receiver is blocked each
                // time. The test thus checks the wake path, not just items already queued.
                for (uint32_t i = 1; i <= 6; ++i) {
                    delay(1);
                    queue_send(&q, &i, kWaitForever);
                }
                task_suspend(nullptr);
            },
            nullptr);
        for (int i = 0; i < 6; ++i) {
            uint32_t v = 0;
            ASSERT_TRUE(queue_receive(&q, &v, 100));
            got.push_back(v);
        }
        // The producer suspends itself rather than returning, so the test deletes it.
        task_delete(&producer);
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(KernelSemaphore, CountsUpToItsMaximum) {
    run_virtual([&] {
        Semaphore s;
        // max 2 and initial 1: the first take succeeds and the second fails. The gives then raise
        // the count to 1 and 2, and a third give fails at the maximum.
        semaphore_create(&s, 2, 1);
        EXPECT_TRUE(semaphore_take(&s, 0));
        EXPECT_FALSE(semaphore_take(&s, 0));
        EXPECT_TRUE(semaphore_give(&s));
        EXPECT_TRUE(semaphore_give(&s));
        EXPECT_FALSE(semaphore_give(&s));
        EXPECT_EQ(semaphore_count(&s), 2u);
    });
}

TEST(KernelMutex, RecursiveHolder_ReleasesAsOftenAsTaken_AndOthersCannotRelease) {
    run_virtual([&] {
        static Mutex m;
        mutex_create(&m, true);
        EXPECT_TRUE(mutex_take(&m, 0));
        EXPECT_TRUE(mutex_take(&m, 0));
        EXPECT_EQ(mutex_holder(&m), task_current());
        static bool other_give = true, other_take = true;
        static Task other;
        task_create(
            &other, "other", 16, 1024,
            [](void*) {
                // This task does not hold m, so the give fails. The take then times out after 5
                // ticks while the holder sleeps for 10.
                other_give = mutex_give(&m);
                other_take = mutex_take(&m, 5);
                task_suspend(nullptr);
            },
            nullptr);
        delay(10);
        EXPECT_FALSE(other_give);
        EXPECT_FALSE(other_take);
        EXPECT_TRUE(mutex_give(&m));
        // After one of the two recursive takes is released, depth is 1 and the creator still holds
        // m.
        EXPECT_EQ(mutex_holder(&m), task_current());
        EXPECT_TRUE(mutex_give(&m));
        EXPECT_EQ(mutex_holder(&m), nullptr);
        task_delete(&other);
    });
}

TEST(KernelMutex, Waiter_RaisesHolderPriority_UntilRelease) {
    uint32_t during = 0, after = 0;
    run_virtual([&] {
        static Mutex m;
        static Task high;
        mutex_create(&m, false);
        mutex_take(&m, 0);
        // The priority-20 task blocks on m and lifts the holder from 16 to 20. Reading during
        // right after task_create relies on the new task reaching its wait first.
        task_create(
            &high, "high", 20, 1024,
            [](void*) {
                mutex_take(&m, kWaitForever);
                mutex_give(&m);
                task_suspend(nullptr);
            },
            nullptr);
        during = task_priority(task_current());
        mutex_give(&m);
        // The holder released its only mutex, so it is back at base 16. m was handed to high,
        // which releases it during delay(1).
        after = task_priority(task_current());
        delay(1);
        task_delete(&high);
    });
    EXPECT_EQ(during, 20u);
    EXPECT_EQ(after, 16u);
}

TEST(KernelEventGroup, WaitAllWithoutTimeout_LeavesPartialBits) {
    run_virtual([&] {
        EventGroup e;
        event_group_create(&e);
        event_group_set(&e, 0x1);
        bool ok = true;
        // Wait-all for 0x3 with only 0x1 set and timeout 0 fails. It returns 0x1 and leaves 0x1
        // set despite clear_on_exit.
        const uint32_t v = event_group_wait(&e, 0x3, true, true, 0, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(v, 0x1u);
        EXPECT_EQ(event_group_get(&e), 0x1u);
        event_group_set(&e, 0x2);
        // With 0x3 now set, the wait succeeds, returns 0x3 and clears both bits.
        EXPECT_EQ(event_group_wait(&e, 0x3, true, true, 0, &ok), 0x3u);
        EXPECT_TRUE(ok);
        EXPECT_EQ(event_group_get(&e), 0u);
    });
}

TEST(KernelEventGroup, BlockedWaiter_SeesTheBitsThatWokeIt) {
    uint32_t seen = 0;
    Tick at = 0;
    run_virtual([&] {
        static EventGroup e;
        static Task setter;
        event_group_create(&e);
        task_create(
            &setter, "setter", 16, 1024,
            [](void*) {
                delay(7);
                event_group_set(&e, 0x5);
                task_suspend(nullptr);
            },
            nullptr);
        bool ok = false;
        // The waiter wants any of 0x4 with clear-on-exit. The setter sets 0x5 at tick 7, so the
        // waiter sees 0x5 and only 0x4 is cleared, which leaves 0x1.
        seen = event_group_wait(&e, 0x4, true, false, kWaitForever, &ok);
        at = tick_count();
        EXPECT_TRUE(ok);
        EXPECT_EQ(event_group_get(&e), 0x1u);
        task_delete(&setter);
    });
    EXPECT_EQ(seen, 0x5u);
    EXPECT_EQ(at, 7u);
}

TEST(KernelStream, HoldsCapacityMinusOne_AndWakesReaderAtTrigger) {
    size_t first = 0;
    Tick woke = 0;
    run_virtual([&] {
        static uint8_t storage[17];
        static StreamBuffer s;
        static Task writer;
        stream_create(&s, storage, 17, 4);
        uint8_t data[20] = {};
        // A non-blocking 20-byte send into capacity 17 stores 16 bytes, and the receive drains all
        // 16, leaving the buffer empty.
        EXPECT_EQ(stream_send(&s, data, 20, 0), 16u);
        uint8_t out[20];
        EXPECT_EQ(stream_receive(&s, out, 20, 0), 16u);
        task_create(
            &writer, "writer", 16, 1024,
            [](void*) {
                const uint8_t two[2] = {1, 2};
                delay(5);
                stream_send(&s, two, 2, 0); // below the trigger level: the reader sleeps on
                delay(5);
                stream_send(&s, two, 2, 0);
                task_suspend(nullptr);
            },
            nullptr);
        // The reader blocks while the buffer is empty. The 2 bytes at tick 5 stay below trigger 4,
        // and the further 2 at tick 10 reach it, so the reader wakes at 10 with 4 bytes.
        first = stream_receive(&s, out, 20, 100);
        woke = tick_count();
        task_delete(&writer);
    });
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(woke, 10u);
}

TEST(KernelTimer, Periodic_FiresOnItsPeriod_AndRestartCountsFromNow) {
    static std::vector<Tick> fired;
    fired.clear();
    run_virtual([&] {
        static Timer t;
        timer_create(
            &t, [](Timer*) { fired.push_back(tick_count()); }, nullptr, true);
        // The period is 100 from tick 0, so it fires at 100 and 200. A restart at 250 gives 350
        // and 450. The firing at 450 lands before the stop, and nothing fires in the last 300
        // ticks.
        timer_start(&t, 100, kWaitForever);
        delay(250);
        timer_start(&t, 100, kWaitForever); // restart at 250
        delay(200);
        timer_stop(&t, kWaitForever);
        delay(300);
        timer_delete(&t, kWaitForever);
    });
    EXPECT_EQ(fired, (std::vector<Tick>{100, 200, 350, 450}));
}

TEST(KernelTimer, PendCall_RunsInTheTimerTask) {
    Task* ran_in = nullptr;
    Task* timer = nullptr;
    run_virtual([&] {
        static Semaphore done;
        semaphore_create(&done, 1, 0);
        // The call records the task it runs in and gives done, so the test task waits on done
        // before comparing that task with timer_task().
        timer_pend_call(
            [](void* arg, uint32_t) {
                *static_cast<Task**>(arg) = task_current();
                semaphore_give(&done);
            },
            &ran_in, 0, kWaitForever);
        semaphore_take(&done, kWaitForever);
        timer = timer_task();
    });
    EXPECT_NE(ran_in, nullptr);
    EXPECT_EQ(ran_in, timer);
}

TEST(KernelNotify, WaitBits_AnyAllAndTimeout) {
    run_virtual([&] {
        Task* self = task_current();
        uint32_t v = 0;
        // On notification index 1, a zero-timeout wait fails at once, and a 10-tick wait fails
        // after exactly 10 ticks.
        EXPECT_FALSE(task_notify_wait_bits(1, 0x1, false, false, &v, 0));
        const Tick t0 = tick_count();
        EXPECT_FALSE(task_notify_wait_bits(1, 0x1, false, false, &v, 10));
        EXPECT_EQ(tick_count() - t0, 10u);
        task_notify(self, 1, 0x1, NotifyAction::SetBits);
        EXPECT_FALSE(task_notify_wait_bits(1, 0x3, true, false, &v, 0));
        EXPECT_EQ(v, 0x1u); // a failed wait-all keeps the bit it saw
        task_notify(self, 1, 0x6, NotifyAction::SetBits);
        EXPECT_TRUE(task_notify_wait_bits(1, 0x3, true, false, &v, 0));
        EXPECT_EQ(v, 0x7u);
        // The value reads back as 0x4, so the satisfied wait for 0x3 took those bits out of 0x7.
        EXPECT_EQ(task_notify_value_clear(self, 1, 0), 0x4u);
    });
}

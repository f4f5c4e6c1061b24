// SPDX-License-Identifier: Apache-2.0
#include "kern_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace kern;
using kern_test::run_virtual;

// The virtual clock starts each body at tick 0 and each delay returns with the count moved by
// exactly the ticks asked for: 0, then 10, then 10 + 1,500,000 = 1,500,010.
TEST(KernelVirtualTime, Delay_JumpsStraightToTheDeadline) {
    std::vector<Tick> seen;
    run_virtual([&] {
        seen.push_back(tick_count());
        delay(10);
        seen.push_back(tick_count());
        delay(25 * 60 * 1000); // a 25-minute phase takes no real time
        seen.push_back(tick_count());
    });
    EXPECT_EQ(seen, (std::vector<Tick>{0, 10, 10 + 25 * 60 * 1000}));
}

TEST(KernelVirtualTime, SeveralTasks_WakeInDeadlineOrderAtExactTicks) {
    struct Sleeper {
        Task task;
        Tick ticks;
        std::vector<std::pair<int, Tick>>* log;
        int id;
    };
    std::vector<std::pair<int, Tick>> log;
    std::atomic<int> done{0};
    run_virtual([&] {
        // The task entry below is a captureless lambda turned into a function pointer, so each
        // sleeper reaches its own record only through the arg pointer it is created with.
        static Sleeper sleepers[3];
        // Created in the order 30, 10, 20, the sleepers must log in deadline order instead: id 1
        // at tick 10, id 2 at tick 20, id 0 at tick 30.
        const Tick delays[3] = {30, 10, 20};
        for (int i = 0; i < 3; ++i) {
            sleepers[i] = {{}, delays[i], &log, i};
            task_create(
                &sleepers[i].task, "sleeper", 16, 1024,
                [](void* arg) {
                    auto* s = static_cast<Sleeper*>(arg);
                    delay(s->ticks);
                    s->log->emplace_back(s->id,
                                         tick_count()); // distinct ticks: no two tasks run at once here
                    // Parks the sleeper after logging so its entry does not return; the body
                    // deletes all three tasks afterwards.
                    task_suspend(nullptr);
                },
                &sleepers[i]);
        }
        // The body sleeps past the longest sleeper's 30 ticks, so all three log entries exist
        // before the tasks are deleted.
        delay(100);
        for (auto& s : sleepers) {
            task_delete(&s.task);
        }
        done = 1;
    });
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(log, (std::vector<std::pair<int, Tick>>{{1, 10}, {2, 20}, {0, 30}}));
}

TEST(KernelVirtualTime, BusyHostThread_HoldsTheClock) {
    // Starts at 1234 so that a model thread that never wrote the value fails the check against 0.
    Tick seen_while_busy = 1234;
    Tick after = 0;
    run_virtual([&] {
        Task* self = task_current();
        // Busy is marked before the thread is spawned, so the clock cannot jump to the end of
        // delay(5) before the model thread gets to run.
        host_busy_begin(); // stands for a model thread that is working for the device
        std::thread model([&] {
            // Waits until the body task is blocked in delay(5); the count read next must still be
            // 0, because the busy mark keeps the clock from jumping, and only host_busy_end lets
            // it reach 5.
            while (task_state(self) != TaskState::Blocked) {
                std::this_thread::yield();
            }
            seen_while_busy = tick_count();
            host_busy_end();
        });
        delay(5);
        after = tick_count();
        model.join();
    });
    EXPECT_EQ(seen_while_busy, 0u);
    EXPECT_EQ(after, 5u);
}

TEST(KernelVirtualTime, Alarm_RunsAsInterruptAtItsTick) {
    struct Seen {
        Tick tick = 0;
        bool isr = false;
        uint32_t irq = 0;
    } seen;
    run_virtual([&] {
        // Asks for an interrupt with number 7 at tick 42; the callback records the tick, whether
        // it ran in interrupt context with interrupts masked, and the interrupt number.
        alarm_at(
            42, 7, "TIM7",
            [](void* arg) {
                auto* s = static_cast<Seen*>(arg);
                s->tick = tick_count();
                s->isr = in_isr() && irq_masked();
                s->irq = irq_number();
            },
            &seen);
        // Sleeping to tick 100 carries the clock past tick 42, so the alarm falls due while the
        // body is still running.
        delay(100);
    });
    EXPECT_EQ(seen.tick, 42u);
    EXPECT_TRUE(seen.isr);
    EXPECT_EQ(seen.irq, 7u);
}

TEST(KernelVirtualTime, CancelledAlarm_NeverRuns) {
    std::atomic<int> runs{0};
    run_virtual([&] {
        const uint64_t id = alarm_at(
            10, 1, nullptr, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &runs);
        // Cancelled before its tick 10; the delay of 20 then moves the clock past that tick, so a
        // cancellation that did not take effect would show up as a run.
        alarm_cancel(id);
        delay(20);
    });
    EXPECT_EQ(runs.load(), 0);
}

// The body ends at tick 0 and the clock is free to jump to the alarm while the tasks are torn down; the
// alarm's interrupt would then reach tasks that are being deleted.
TEST(KernelVirtualTime, AlarmDueAfterTheEndIsAskedFor_NeverRuns) {
    std::atomic<int> runs{0};
    // Run 20 times because the alarm at tick 5 could only slip in while the tasks are torn down,
    // which may not happen on every run.
    for (int i = 0; i < 20; ++i) {
        run_virtual([&] {
            (void)alarm_at(
                5, 1, nullptr, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &runs);
        });
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(KernelVirtualTime, Spin_MovesTheClockAsTheProcessorRuns) {
    Tick after = 0;
    run_virtual([&] {
        // 2,500 µs and then 500 µs must give 3 ticks, so the half tick left over by the first spin
        // is carried into the second; counting each spin's whole ticks apart would give 2.
        spin_us(2500);
        spin_us(500);
        after = tick_count();
    });
    EXPECT_EQ(after, 3u);
}

TEST(KernelRealTime, Delay_WaitsAtLeastTheTicks) {
    Tick before = 0, after = 0;
    kern_test::run(Clock::Real, [&] {
        before = tick_count();
        delay(15);
        after = tick_count();
    });
    // On the real clock the scheduler adds real time, so only a lower bound on the elapsed ticks
    // can be checked.
    EXPECT_GE(after - before, 15u);
}

// A task blocked in a host call (a pipe, a socket) is busy: time must not jump past real I/O.
TEST(KernelVirtualTime, TaskInHostCall_HoldsTheClock) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Static so that the captureless task lambda can reach the read end without capturing fds.
    static int read_end;
    read_end = fds[0];
    Tick seen_during_read = 1234;
    Tick delay_done_at = 0;
    run_virtual([&] {
        static Task reader;
        task_create(
            &reader, "reader", 16, 1024,
            [](void*) {
                char c;
                // Marks the reader as inside a host call, so the virtual clock holds while read
                // blocks on the empty pipe.
                host_call_begin();
                (void)!read(read_end, &c, 1);
                host_call_end();
                task_suspend(nullptr);
            },
            nullptr);
        Task* self = task_current();
        std::thread writer([&] {
            // Once the body task is blocked in delay(5), the only runnable work is the reader
            // stuck in read, and the count must still be 0; the write then frees the reader,
            // host_call_end releases the clock, and the delay ends at tick 5.
            while (task_state(self) != TaskState::Blocked) {
                std::this_thread::yield();
            }
            seen_during_read = tick_count();
            (void)!write(fds[1], "x", 1);
        });
        delay(5);
        delay_done_at = tick_count();
        writer.join();
        task_delete(&reader);
    });
    // Closed only after run returns, when the reader and writer are both done with the pipe.
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(seen_during_read, 0u);
    EXPECT_EQ(delay_done_at, 5u);
}

// SPDX-License-Identifier: Apache-2.0
#include "kern_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kern;
using kern_test::run_virtual;

// The creator runs at priority 4 and the child at 16. The child runs through its setup to delay(1)
// before task_create returns, so the creator's line comes before the child's post-wait line at
// tick 1.
TEST(KernelTask, HigherPriorityChild_RunsToItsFirstWaitBeforeTheCreatorGoesOn) {
    static std::vector<std::string> log;
    log.clear();
    kern_test::run(
        Clock::Virtual,
        [] {
            static Task child;
            log.push_back("create");
            task_create(
                &child, "child", 16, 1024,
                [](void*) {
                    log.push_back("child start");
                    log.push_back("child setup");
                    delay(1);
                    log.push_back("child after wait");
                    task_suspend(nullptr);
                },
                nullptr);
            log.push_back("creator continues");
            delay(5);
            task_delete(&child);
        },
        4);
    EXPECT_EQ(log, (std::vector<std::string>{"create", "child start", "child setup", "creator continues",
                                             "child after wait"}));
}

// The victim blocks forever on a semaphore. Deleting it while it is blocked must run its local
// destructor before task_delete returns.
TEST(KernelTask, DeletedWhileBlocked_UnwindsItsStackAndJoins) {
    static std::atomic<bool> unwound{false};
    unwound = false;
    run_virtual([] {
        static Task victim;
        task_create(
            &victim, "victim", 16, 1024,
            [](void*) {
                struct Flag {
                    ~Flag() { unwound = true; }
                } flag;
                Semaphore never;
                semaphore_create(&never, 1, 0);
                semaphore_take(&never, kWaitForever);
            },
            nullptr);
        delay(1);
        EXPECT_EQ(task_state(&victim), TaskState::Blocked);
        task_delete(&victim);
        EXPECT_TRUE(unwound.load());
    });
}

TEST(KernelTask, Snapshot_ListsKernelTasksWithPriorityAndStack) {
    std::vector<std::pair<std::string, uint32_t>> seen;
    size_t min_free = 0, stack_size = 0;
    run_virtual([&] {
        // Use some stack so that the watermark moves.
        volatile char big[20000];
        std::memset(const_cast<char*>(big), 1, sizeof(big));
        TaskStatus status[16];
        uint32_t total = 0, isr = 0;
        const size_t n = task_snapshot(status, 16, &total, &isr);
        for (size_t i = 0; i < n; ++i) {
            seen.emplace_back(status[i].name, status[i].priority);
            if (status[i].task == task_current()) {
                min_free = status[i].stack_min_free;
                stack_size = status[i].stack_size;
                EXPECT_EQ(status[i].state, TaskState::Running);
            }
        }
    });
    // The snapshot must list three tasks, each name with the priority shown: 0, 2, and the test
    // task's 16.
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(std::string("(-_-)"), 0u)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(std::string("TimersSrv"), 2u)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(std::string("test"), 16u)), seen.end());
    EXPECT_GT(stack_size, 20000u);
    EXPECT_LT(min_free, stack_size - 20000);
}

TEST(KernelInterrupt, CriticalSection_HoldsOffAnInterruptUntilItEnds) {
    std::vector<std::string> log;
    std::mutex log_mutex;
    auto note = [&](const char* s) {
        std::lock_guard l(log_mutex);
        log.emplace_back(s);
    };
    run_virtual([&] {
        std::atomic<bool> entered{false};
        std::thread model;
        enter_critical();
        EXPECT_TRUE(irq_masked());
        note("masked");
        // The model thread stands for an interrupt source. The spin on entered makes sure the
        // thread has started before unmasking. The log order then shows the handler ran only after
        // exit_critical.
        model = std::thread([&] {
            entered = true;
            isr_run(
                3, "EXTI3", [](void* arg) { (*static_cast<decltype(note)*>(arg))("isr"); }, &note);
        });
        while (!entered) {
            std::this_thread::yield();
        }
        note("unmask");
        exit_critical();
        model.join();
        EXPECT_FALSE(irq_masked());
    });
    EXPECT_EQ(log, (std::vector<std::string>{"masked", "unmask", "isr"}));
}

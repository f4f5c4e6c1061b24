// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>

using device_fixture::run_as_interrupt;
using host_test::run_device;

namespace {

KivoThreadListItem* find(KivoThreadList* list, const std::string& name) {
    for (size_t i = 0; i < kivo_thread_list_size(list); ++i) {
        KivoThreadListItem* item = kivo_thread_list_get_at(list, i);
        if (item->name != nullptr && name == item->name) {
            return item;
        }
    }
    return nullptr;
}

// A thread that waits on `gate` and ends when it is released; `stopped` is released by the reaper's
// state callback, so that the test can wait for the end without any tick passing.
struct Worker {
    KivoSemaphore* gate = kivo_semaphore_alloc(1, 0);
    KivoSemaphore* stopped = kivo_semaphore_alloc(1, 0);
    KivoThread* thread = nullptr;

    void start(const char* name) {
        thread = kivo_thread_alloc_ex(
            name, 1024,
            [](void* context) -> int32_t {
                kivo_semaphore_acquire(static_cast<Worker*>(context)->gate, KivoWaitForever);
                return 0;
            },
            this);
        kivo_thread_set_state_context(thread, this);
        kivo_thread_set_state_callback(thread, [](KivoThread*, KivoThreadState state, void* context) {
            if (state == KivoThreadStateStopped) {
                kivo_semaphore_release(static_cast<Worker*>(context)->stopped);
            }
        });
        kivo_thread_start(thread);
    }
    void finish() {
        kivo_semaphore_release(gate);
        kivo_semaphore_acquire(stopped, KivoWaitForever);
        kivo_thread_free(thread);
        kivo_semaphore_free(gate);
        kivo_semaphore_free(stopped);
    }
};

} // namespace

TEST(KivoThreadList, Snapshot_ListsKernelTasksAndThreads) {
    run_device([] {
        KivoThreadList* list = kivo_thread_list_alloc();
        kivo_delay_tick(1); // lets "Init" reach its first wait: until its body runs it has no thread object
        ASSERT_TRUE(kivo_thread_enumerate(list));
        struct Expected {
            const char* name;
            KivoThreadPriority priority;
            bool has_thread;
            const char* app_id;
        };
        const Expected expected[] = {
            {"(-_-)", KivoThreadPriorityIdle, false, "system"},
            {"TimersSrv", static_cast<KivoThreadPriority>(2), false, "system"},
            {"Init", KivoThreadPriorityInit, true, "driver"},
            {"test", KivoThreadPriorityNormal, true, "driver"},
        };
        EXPECT_EQ(kivo_thread_list_size(list), std::size(expected));
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name);
            KivoThreadListItem* item = find(list, e.name);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->priority, e.priority);
            EXPECT_EQ(item->thread != nullptr, e.has_thread);
            EXPECT_STREQ(item->app_id, e.app_id);
            EXPECT_GT(item->stack_size, 0u);
            EXPECT_EQ(item->tick, kivo_get_tick());
        }
        EXPECT_EQ(find(list, "test")->thread, kivo_thread_get_current());
        EXPECT_STREQ(find(list, "test")->state, "Running");
        kivo_thread_list_free(list);
    });
}

TEST(KivoThreadList, EndedThread_IsDroppedAtTheNextSnapshot) {
    // GIVEN a snapshot that lists a thread
    // WHEN the thread ends (and is reaped) before the next snapshot, in the same tick
    // THEN the next snapshot no longer lists it
    size_t listed_before = 0;
    size_t listed_after = 0;
    bool second_ok = false;
    run_device([&] {
        KivoThreadList* list = kivo_thread_list_alloc();
        Worker worker;
        worker.start("worker");
        ASSERT_TRUE(kivo_thread_enumerate(list));
        listed_before = kivo_thread_list_size(list);
        EXPECT_NE(find(list, "worker"), nullptr);
        worker.finish();
        second_ok = kivo_thread_enumerate(list);
        listed_after = kivo_thread_list_size(list);
        EXPECT_EQ(find(list, "worker"), nullptr);
        kivo_thread_list_free(list);
    });
    EXPECT_TRUE(second_ok);
    EXPECT_EQ(listed_after, listed_before - 1);
}

TEST(KivoThreadList, NewThread_ShowsNoCpuAtItsFirstSnapshot) {
    run_device([] {
        KivoThreadList* list = kivo_thread_list_alloc();
        ASSERT_TRUE(kivo_thread_enumerate(list));
        kivo_delay_tick(10);
        Worker worker;
        worker.start("newcomer");
        kivo_delay_tick(1); // lets it reach its wait
        ASSERT_TRUE(kivo_thread_enumerate(list));
        KivoThreadListItem* item = find(list, "newcomer");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->cpu, 0.0f);
        EXPECT_EQ(item->thread, worker.thread);
        EXPECT_STREQ(item->state, "Blocked");
        worker.finish();
        kivo_thread_list_free(list);
    });
}

TEST(KivoThreadList, NewThreadAtAnEndedThreadsAddress_StartsWithFreshCounters) {
    // GIVEN a snapshot that lists a thread which then ends and is freed
    // WHEN a new thread takes the same thread object address before the next snapshot
    // THEN the new thread's item does not carry the old thread's run-time counter
    run_device([] {
        KivoThreadList* list = kivo_thread_list_alloc();
        Worker first;
        first.start("first");
        kivo_delay_tick(1);
        ASSERT_TRUE(kivo_thread_enumerate(list));
        const KivoThreadId first_id = kivo_thread_get_id(first.thread);
        first.finish();
        Worker second;
        second.start("second");
        if (kivo_thread_get_id(second.thread) != first_id) {
            second.finish();
            kivo_thread_list_free(list);
            GTEST_SKIP() << "the heap did not reuse the address";
        }
        kivo_delay_tick(1);
        ASSERT_TRUE(kivo_thread_enumerate(list));
        KivoThreadListItem* item = find(list, "second");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->counter_previous, 0u);
        EXPECT_EQ(item->cpu, 0.0f);
        second.finish();
        kivo_thread_list_free(list);
    });
}

TEST(KivoThreadListDeathTest, OutOfRangePositionOrSnapshotInInterrupt_Crashes) {
    EXPECT_EXIT(run_device([] {
                    KivoThreadList* list = kivo_thread_list_alloc();
                    kivo_thread_enumerate(list);
                    kivo_thread_list_get_at(list, kivo_thread_list_size(list));
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
    EXPECT_EXIT(run_device([] {
                    KivoThreadList* list = kivo_thread_list_alloc();
                    run_as_interrupt([&] { kivo_thread_enumerate(list); });
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
}

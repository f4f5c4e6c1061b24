// SPDX-License-Identifier: Apache-2.0
#include "heap_fixture.h"

#include "../../../../targets/host/kernel/tests/kern_fixture.h"

using HeapTraceTest = HeapTest;

namespace {

KivoThreadId current_thread() {
    // kern::task_current() is cast to a KivoThreadId, and that value is the id that the trace
    // functions are keyed by.
    return static_cast<KivoThreadId>(kern::task_current());
}

} // namespace

TEST_F(HeapTraceTest, ThreadMemory_CountsOnlyLiveBlocksAllocatedWhileTraced) {
    kern_test::run_virtual([] {
        const KivoThreadId self = current_thread();
        // (size_t)-1 means the thread is not traced. Right after enabling, the count is 0.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), (size_t)-1);

        void* before = kivo_malloc(50);
        memmgr_heap_enable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);

        void* a = kivo_malloc(100); // 112-byte block
        void* b = kivo_malloc(20);  // 32
        // 112 + 32 = 144 bytes. The block taken before enabling is not counted.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 144u) << "the trace's own nodes are not counted";

        kivo_free(before);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 144u);
        kivo_free(a);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 32u);

        memmgr_heap_disable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), (size_t)-1);
        kivo_free(b);
    });
    // Only after the trace is disabled and b is freed does the free heap reach the total again, so
    // disabling returns the trace's own memory.
    EXPECT_EQ(memmgr_get_free_heap(), memmgr_get_total_heap()) << "disabling gives the trace's memory back";
}

// A traced block freed by another task leaves the traced thread's count, and blocks that other
// task allocates are never counted for it.
TEST_F(HeapTraceTest, ThreadMemory_IgnoresOtherTasks_AndForgetsBlocksTheyFree) {
    static void* traced_block;
    static void* other_block;
    kern_test::run_virtual([] {
        const KivoThreadId self = current_thread();
        memmgr_heap_enable_thread_trace(self);
        traced_block = kivo_malloc(100);

        // A higher-priority task runs to its first wait before the creator continues.
        static kern::Task other;
        kern::task_create(
            &other, "other", 17, 1024,
            [](void*) {
                other_block = kivo_malloc(64);
                kivo_free(traced_block);
                // The task suspends itself instead of returning, and the test deletes it
                // afterwards.
                kern::task_suspend(nullptr);
            },
            nullptr);

        // The other task has already run, so traced_block is gone from the count. Its own 64-byte
        // block is not counted for this thread.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);
        kern::task_delete(&other);
        kivo_free(other_block);
        memmgr_heap_disable_thread_trace(self);
    });
}

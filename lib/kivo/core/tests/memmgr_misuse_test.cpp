// SPDX-License-Identifier: Apache-2.0
#include "heap_fixture.h"

#include "../../../../targets/host/kernel/tests/kern_fixture.h"

#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// GCC reports AddressSanitizer through this macro.
#define HEAP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TEST_ASAN 1
#endif
#endif

using HeapDeathTest = HeapTest;

namespace {

// One misuse: its name for the trace, a body that should end the process, and the expected crash
// text.
struct Misuse {
    const char* name;
    std::function<void()> body;
    const char* message; // regular expression
};

// EXPECT_EXIT runs each body in a child process, so heap state built by one case never reaches the
// next. Every case must exit with code 86 and print text matching its regular expression.
void expect_crashes(const Misuse* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EXIT(cases[i].body(), testing::ExitedWithCode(86), cases[i].message);
    }
}

} // namespace

TEST_F(HeapDeathTest, Allocation_Crashes_WhenZeroOrNothingFits) {
    const Misuse cases[] = {
        {"zero bytes", [] { kivo_malloc(0); }, "\\[CRASH\\]\\[[^]]+\\] malloc\\(0\\)"},
        {"more than a block can hold", [] { kivo_malloc(SIZE_MAX); }, "out of memory"},
        {"larger than the region", [] { kivo_malloc(kRegionSize); }, "out of memory"},
        {"enough free bytes, but no block large enough",
         [] {
             // 1000 bytes plus the 8-byte header gives a 1008-byte block. The 8-byte allocation
             // after it keeps that hole from merging with the free space beyond.
             void* hole = kivo_malloc(1000);
             (void)kivo_malloc(8);
             kivo_free(hole); // free: 1008 + 3072 bytes in two blocks
             // 3500 bytes needs a 3512-byte block. That is larger than either free block, although
             // their combined 4080 bytes would hold it.
             kivo_malloc(3500);
         },
         "out of memory"},
        {"calloc product overflows", [] { kivo_calloc(SIZE_MAX / 2 + 1, 2); }, "out of memory"},
        {"strdup of null", [] { kivo_strdup(nullptr); }, "strdup"},
    };
    expect_crashes(cases, std::size(cases));
}

// Each case passes free a pointer that is not the start of a live block.
TEST_F(HeapDeathTest, Free_Crashes_WhenThePointerIsNotAnAllocatedBlock) {
    const Misuse cases[] = {
        {"double free",
         [] {
             void* p = kivo_malloc(32);
             kivo_free(p);
             kivo_free(p);
         },
         "\\[CRASH\\]\\[[^]]+\\] free of"},
        {"double free of a block merged into its neighbour",
         [] {
             void* a = kivo_malloc(32);
             void* b = kivo_malloc(32);
             kivo_free(a);
             // Freeing b merges it into a's free block, so b's header now lies inside a larger
             // free block, and the second free of b must still be caught.
             kivo_free(b);
             kivo_free(b);
         },
         "\\[CRASH\\]\\[[^]]+\\] free of"},
        {"pointer inside a block", [] { kivo_free(static_cast<uint8_t*>(kivo_malloc(64)) + 16); },
         "\\[CRASH\\]\\[[^]]+\\] free of"},
        {"pointer outside the heap",
         [] {
             (void)kivo_malloc(8);
             int local = 0;
             // A stack address lies outside the heap region.
             kivo_free(&local);
         },
         "\\[CRASH\\]\\[[^]]+\\] free of"},
        {"before the heap is set up",
         [] {
             // Nothing has been allocated yet, so the heap has no region at all. The static array
             // gives an aligned address that is not heap memory.
             static uint64_t not_heap[4];
             kivo_free(&not_heap[2]);
         },
         "\\[CRASH\\]\\[[^]]+\\] free of"},
    };
    expect_crashes(cases, std::size(cases));
}

// Both malloc and free are refused inside an interrupt handler run through kern::isr_run, and each
// fails with "memmgt in ISR".
TEST_F(HeapDeathTest, HeapUse_Crashes_InAnInterruptHandler) {
    const Misuse cases[] = {
        {"malloc",
         [] {
             kern_test::run_virtual([] {
                 kern::isr_run(
                     5, "EXTI5", [](void*) { kivo_malloc(8); }, nullptr);
             });
         },
         "memmgt in ISR"},
        {"free",
         [] {
             kern_test::run_virtual([] {
                 // The block is taken in task context, so only the free runs inside the handler.
                 void* p = kivo_malloc(8);
                 kern::isr_run(
                     5, "EXTI5", [](void* block) { kivo_free(block); }, p);
             });
         },
         "memmgt in ISR"},
    };
    expect_crashes(cases, std::size(cases));
}

TEST_F(HeapDeathTest, EnableThreadTrace_Crashes_WhenAlreadyEnabled) {
    int thread_object = 0;
    // This first call runs before the death test starts its child process, so the child begins
    // with the trace already on.
    memmgr_heap_enable_thread_trace(&thread_object);
    EXPECT_EXIT(memmgr_heap_enable_thread_trace(&thread_object), testing::ExitedWithCode(86),
                "thread trace already enabled");
}

TEST_F(HeapDeathTest, StrayAccess_IsReported_UnderAddressSanitizer) {
#if defined(HEAP_TEST_ASAN)
    // The volatile read keeps the compiler from dropping the load, so the access really happens.
    auto read = [](const void* p) { return *static_cast<const volatile uint8_t*>(p); };
    EXPECT_DEATH(
        {
            void* p = kivo_malloc(32);
            kivo_free(p);
            read(p);
        },
        "ERROR: AddressSanitizer");
    // A 10-byte request gets a 24-byte block, so offset 12 is inside the block but past the bytes
    // asked for. Because the test expects a report, the heap's AddressSanitizer marking follows
    // the requested size, not the block size.
    EXPECT_DEATH(read(static_cast<uint8_t*>(kivo_malloc(10)) + 12), "ERROR: AddressSanitizer");
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

// SPDX-License-Identifier: Apache-2.0
#include "core/thread.h"
#include "heap_fixture.h"

#include <device_test.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns true for zero size, since all_of on an empty range is true.
bool all_zero(const void* ptr, size_t size) {
    const auto* p = static_cast<const uint8_t*>(ptr);
    return std::all_of(p, p + size, [](uint8_t b) { return b == 0; });
}

} // namespace

// A block is the request plus an 8-byte header, rounded up to a multiple of 8: 100 gives 112, 1000
// gives 1008 and 10 gives 24. The minimum free heap keeps its lowest value, region minus 1120,
// even after everything is freed again.
TEST_F(HeapTest, Statistics_FollowAllocationsAndKeepTheLowestEver) {
    void* a = kivo_malloc(100);  // 112-byte block
    void* b = kivo_malloc(1000); // 1008
    EXPECT_EQ(memmgr_get_total_heap(), kRegionSize);
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 1120);

    kivo_free(a);
    // First fit puts c at a's old address. It splits the 112-byte hole, so the used total falls to
    // 1120 - 112 + 24 = 1032.
    void* c = kivo_malloc(10); // 24, in the hole left by a
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 1032);
    EXPECT_EQ(memmgr_get_minimum_free_heap(), kRegionSize - 1120);

    kivo_free(b);
    kivo_free(c);
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize);
    EXPECT_EQ(memmgr_get_minimum_free_heap(), kRegionSize - 1120);
}

TEST_F(HeapTest, NewBlock_IsZero_WhenItReusesWrittenAndMergedMemory) {
    // GIVEN three written 48-byte blocks freed out of order, so two headers end up inside one free block
    std::array<void*, 3> blocks{};
    for (auto& block : blocks) {
        // 40 bytes plus the header gives a 48-byte block, and the three blocks sit next to each
        // other.
        block = kivo_malloc(40);
        std::memset(block, 0xAA, 40);
    }
    kivo_free(blocks[1]);
    kivo_free(blocks[0]);
    kivo_free(blocks[2]);

    // WHEN one block spans all three, headers included
    void* spanning = kivo_malloc(3 * 48 - 8);

    EXPECT_EQ(spanning, blocks[0]);
    EXPECT_TRUE(all_zero(spanning, 3 * 48 - 8));
}

// use_region starts a fresh heap for each of the six free orders. After each one, the whole region
// must be a single free block, so every order of neighbour frees merges fully, with the trailing
// free space too.
TEST_F(HeapTest, Free_MergesNeighbours_InEveryOrder) {
    std::array<int, 3> order{0, 1, 2};
    do {
        use_region(kRegionSize);
        std::array<void*, 3> blocks{kivo_malloc(16), kivo_malloc(200), kivo_malloc(16)};
        for (int i : order) {
            kivo_free(blocks[i]);
        }
        SCOPED_TRACE(testing::Message() << "free order " << order[0] << order[1] << order[2]);
        EXPECT_EQ(memmgr_heap_get_max_free_block(), kRegionSize);
        EXPECT_EQ(memmgr_get_free_heap(), kRegionSize);
    } while (std::next_permutation(order.begin(), order.end()));
}

// In a 256-byte region, a request for 224 bytes needs a 232-byte block, and the 24 bytes left
// become a free block. A request for 232 bytes needs 240, and the 16 left stay with the
// allocation, so nothing is free. A request for 248 bytes needs 256, an exact fit.
TEST_F(HeapTest, Malloc_SplitsABlock_OnlyWhenTheRemainderExceeds16Bytes) {
    constexpr size_t kRegion = 256;
    struct Case {
        size_t request;
        size_t free_after; // the remainder left as a free block, 0 when it stays with the allocation
    };
    const Case cases[] = {
        {224, 24}, // 232-byte block, 24 left: split
        {232, 0},  // 240-byte block, 16 left: given away with the block
        {248, 0},  // exact fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.request);
        use_region(kRegion);
        void* p = kivo_malloc(c.request);
        EXPECT_EQ(memmgr_get_free_heap(), c.free_after);
        EXPECT_EQ(memmgr_heap_get_max_free_block(), c.free_after);

        kivo_free(p);
        EXPECT_EQ(memmgr_get_free_heap(), kRegion);
        EXPECT_EQ(memmgr_heap_get_max_free_block(), kRegion);
    }
}

TEST_F(HeapTest, Malloc_TakesTheLowestFreeBlockThatFits_NotTheTightestOrLastFreed) {
    // GIVEN holes of 24, 128 and 40 bytes in address order, each followed by a live block
    void* tiny = kivo_malloc(16);
    (void)kivo_malloc(8);
    // The requests give blocks of 24, 128 and 40 bytes. The 8-byte blocks between them keep the
    // holes from merging once they are freed.
    void* big = kivo_malloc(120);
    (void)kivo_malloc(8);
    void* small = kivo_malloc(32);
    (void)kivo_malloc(8);
    kivo_free(tiny);
    kivo_free(big);
    kivo_free(small);

    // 32 bytes needs a 40-byte block. The 24-byte hole is too small, so first fit takes the
    // 128-byte hole at big, even though small is an exact fit and was freed last.
    EXPECT_EQ(kivo_malloc(32), big);
}

TEST_F(HeapTest, Realloc_KeepsTheCommonBytesAndZeroesTheRest) {
    struct Case {
        size_t from;
        size_t to;
    };
    const Case cases[] = {{10, 100}, {100, 10}, {40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        use_region(kRegionSize);
        uint8_t* old_block = bytes(kivo_malloc(c.from));
        for (size_t i = 0; i < c.from; ++i) {
            old_block[i] = static_cast<uint8_t>(i + 1);
        }
        // A written neighbour shows whether more than the old block is copied.
        std::memset(kivo_malloc(64), 0xBB, 64);

        uint8_t* grown = bytes(kivo_realloc(old_block, c.to));

        const size_t kept = std::min(c.from, c.to);
        for (size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(grown[i], i + 1) << "byte " << i;
        }
        EXPECT_TRUE(all_zero(grown + kept, c.to - kept));
        // malloc gets the old address back in every case, even 40 to 40 and the shrink to 10. So
        // realloc always moves the data, and it takes the new block before it frees the old one.
        // Otherwise the shrink would land at the old address.
        EXPECT_EQ(kivo_malloc(c.from), old_block) << "the old block is free again";
    }
}

TEST_F(HeapTest, Realloc_FreesOnSizeZeroAndAllocatesFromNull) {
    void* p = kivo_malloc(100);
    // A size of 0 frees the block and returns null, and the free heap returns to the full region.
    EXPECT_EQ(kivo_realloc(p, 0), nullptr);
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize);

    // A null pointer makes realloc allocate: 30 bytes needs a 40-byte block.
    void* fresh = kivo_realloc(nullptr, 30);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 40);
}

TEST_F(HeapTest, CallocAndStrdup_AllocateTheWholeObject) {
    // 3 * 10 = 30 bytes, plus the header, rounded up to 40.
    void* array = kivo_calloc(3, 10); // 40-byte block
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 40);
    kivo_free(array);

    // 16 characters plus the terminator is 17 bytes. With the header that is 25, rounded up to 32.
    char* copy = kivo_strdup("sixteen-chars-ab");
    EXPECT_STREQ(copy, "sixteen-chars-ab");
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 32) << "16 characters, the terminator and the header";
}

TEST_F(HeapTest, PoolAllocation_ComesFromTheHeap_WhenTheBoardHasNoPool) {
    // The board has no pool, so 64 bytes comes from the heap as a 72-byte block, is zeroed, and
    // the pool reports 0 free bytes and a 0-byte largest block.
    void* p = memmgr_alloc_from_pool(64);
    EXPECT_EQ(memmgr_get_free_heap(), kRegionSize - 72);
    EXPECT_TRUE(all_zero(p, 64));
    EXPECT_EQ(memmgr_pool_get_free(), 0u);
    EXPECT_EQ(memmgr_pool_get_max_block(), 0u);
}

// The listing goes to the calling thread's standard output, so it runs in a device thread.
TEST(HeapListing, PrintFreeBlocks_WritesOneLinePerFreeBlockInAddressOrder) {
    // out is static because the callback lambda has no captures. That lets it convert to a plain
    // function pointer, and it can still reach out.
    static std::string out;
    out.clear();
    size_t free_heap = 0;
    host_test::run_device([&] {
        void* a = kivo_malloc(16);
        (void)kivo_malloc(16);
        // Freeing a leaves a hole before the rest of the free space, so at least two lines are
        // expected.
        kivo_free(a); // a hole before the rest of the free space
        kivo_thread_set_stdout_callback([](const char* data, size_t size, void*) { out.append(data, size); },
                                        nullptr);
        free_heap = memmgr_get_free_heap();
        memmgr_heap_printf_free_blocks();
        // The listing goes through the thread's standard output. Flushing sends it to the callback
        // before run_device returns.
        kivo_thread_stdout_flush();
    });
    // Each line is "A", a hex address, "S" and a decimal size. The addresses must rise, the sizes
    // must add up to the free heap, and no text may be left once every line is removed.
    std::regex line("A (0x[0-9a-f]+) S ([0-9]+)\r\n");
    size_t total = 0, lines = 0;
    uintptr_t previous = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it, ++lines) {
        const uintptr_t address = std::stoull((*it)[1].str(), nullptr, 16);
        EXPECT_GT(address, previous);
        previous = address;
        total += std::stoul((*it)[2].str());
    }
    EXPECT_GE(lines, 2u) << out;
    EXPECT_EQ(total, free_heap) << out;
    EXPECT_EQ(std::regex_replace(out, line, ""), "");
}

TEST_F(HeapTest, ConcurrentUse_KeepsBlocksIntactAndAccountsEveryByte) {
    use_region(64 * 1024);
    (void)kivo_malloc(8); // set the heap up before the threads race for it
    const size_t free_before = memmgr_get_free_heap();

    // The threads count down to zero and spin until all four have arrived.
    std::atomic<int> waiting{4};
    auto worker = [&waiting](uint8_t tag) {
        // Start together, so that the threads overlap inside the heap.
        --waiting;
        while (waiting.load() > 0) {
        }
        std::array<std::pair<uint8_t*, size_t>, 8> live{};
        for (size_t i = 0; i < 20000; ++i) {
            auto& [ptr, size] = live[i % live.size()];
            if (ptr != nullptr) {
                for (size_t k = 0; k < size; ++k) {
                    // Every byte of the block must still hold this thread's tag. Another tag would
                    // show that another thread's block overlapped this one.
                    ASSERT_EQ(ptr[k], tag);
                }
                kivo_free(ptr);
            }
            // Sizes cycle through 1 to 300: i = 0 gives 1, i = 1 gives 38, and i = 9 gives 1 + 333
            // % 300 = 34.
            size = 1 + (i * 37) % 300;
            ptr = bytes(kivo_malloc(size));
            std::memset(ptr, tag, size);
        }
        for (auto& [ptr, size] : live) {
            kivo_free(ptr);
        }
    };
    std::vector<std::thread> threads;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
        threads.emplace_back(worker, tag);
    }
    for (auto& t : threads) {
        t.join();
    }

    // Once all threads have freed their blocks, the free space must equal what it was before and
    // form one block. No byte is lost or counted twice, and every hole merged.
    EXPECT_EQ(memmgr_get_free_heap(), free_before);
    EXPECT_EQ(memmgr_heap_get_max_free_block(), free_before);
}

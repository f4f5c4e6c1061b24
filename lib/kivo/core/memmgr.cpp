// SPDX-License-Identifier: Apache-2.0
// The heap: first fit over an address-ordered free list inside the board's heap region.
//
// Every block starts with an 8-byte header: the offset of the next free block from the region start and a
// size word (bytes including the header, top bit set while allocated). Offsets instead of pointers keep the
// header at 8 bytes on a 64-bit host, so block sizes, counters and fragmentation match the device.
//
// User pointers are 8-byte aligned, as on the device. Host objects placed in heap memory must not need a
// stronger alignment (long double, over-aligned types and SIMD types do).
//
// Under AddressSanitizer the user bytes of free blocks and the slack between a request and its rounded block
// size are poisoned, so stray accesses inside the region are reported; headers always stay addressable.

#include "core/check.h"
#include "core/heap_allocator.h"
#include "core/memmgr.h"
#include "core/thread.h"
#include "core/memmgr_host.h"
#include "kivo_hal_memory.h"

#include <kern/kern.h>
#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define MEMMGR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMMGR_ASAN 1
#endif
#endif

namespace {

struct BlockHeader {
    uint32_t next; // region offset of the next free block, kNoBlock at the end or while allocated
    uint32_t size; // bytes including this header; kAllocatedBit while the block is in use
};
static_assert(sizeof(BlockHeader) == 8, "the header must stay 8 bytes, as on the device");

constexpr uint32_t kNoBlock = UINT32_MAX;
constexpr uint32_t kAllocatedBit = 0x80000000u;
constexpr size_t kAlignment = 8;
constexpr size_t kHeaderSize = sizeof(BlockHeader);
// A smaller remainder stays with the allocated block: a free block of one header and 8 user bytes would
// only fragment the list.
constexpr size_t kMinimumSplitRemainder = 2 * kHeaderSize;

// State. Written only with the scheduler suspended.
uint8_t* g_base = nullptr; // null until the first allocation sets the heap up
uint32_t g_free_head = kNoBlock;
// Counters, readable from any thread without suspending the scheduler.
std::atomic<size_t> g_total{0};
std::atomic<size_t> g_free{0};
std::atomic<size_t> g_min_free{0};

class SchedulerSuspension {
  public:
    SchedulerSuspension() { kern::suspend_all(); }
    ~SchedulerSuspension() { kern::resume_all(); }
    SchedulerSuspension(const SchedulerSuspension&) = delete;
    SchedulerSuspension& operator=(const SchedulerSuspension&) = delete;
};

// Blocks --------------------------------------------------------------------------------------------------

BlockHeader* block_at(uint32_t offset) {
    return reinterpret_cast<BlockHeader*>(g_base + offset);
}
uint32_t offset_of(const BlockHeader* block) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(block) - g_base);
}
uint8_t* user_bytes(BlockHeader* block) {
    return reinterpret_cast<uint8_t*>(block) + kHeaderSize;
}
size_t block_size(const BlockHeader* block) {
    return block->size & ~kAllocatedBit;
}
bool is_allocated(const BlockHeader* block) {
    return (block->size & kAllocatedBit) != 0;
}

void write_header(BlockHeader* block, uint32_t next, uint32_t size) {
    // A header written by a split lies inside a free block's poisoned user bytes.
    ASAN_UNPOISON_MEMORY_REGION(block, kHeaderSize);
    block->next = next;
    block->size = size;
}

bool header_addressable([[maybe_unused]] uintptr_t address) {
#if defined(MEMMGR_ASAN)
    // The header of a block merged into its free neighbour is poisoned: it is no allocated block either.
    return __asan_region_is_poisoned(reinterpret_cast<void*>(address), kHeaderSize) == nullptr;
#else
    return true;
#endif
}

void heap_init() {
    uint8_t* start = nullptr;
    size_t size = 0;
    kivo_hal_memory_heap_region(&start, &size);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kAlignment - 1) & ~(kAlignment - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kAlignment - 1);
    kivo_check(start != nullptr && end > first + kHeaderSize, "heap region too small");
    const size_t usable = end - first;
    kivo_check(usable < kAllocatedBit, "heap region too large");

    g_base = reinterpret_cast<uint8_t*>(first);
    g_free_head = 0;
    write_header(block_at(0), kNoBlock, static_cast<uint32_t>(usable));
    ASAN_POISON_MEMORY_REGION(user_bytes(block_at(0)), usable - kHeaderSize);
    g_total.store(usable, std::memory_order_relaxed);
    g_free.store(usable, std::memory_order_relaxed);
    g_min_free.store(usable, std::memory_order_relaxed);
}

// Takes the first free block that fits `needed` bytes (header included) off the list; null when none does.
BlockHeader* take_first_fit(size_t needed) {
    uint32_t* link = &g_free_head;
    while (*link != kNoBlock) {
        BlockHeader* block = block_at(*link);
        const size_t size = block_size(block);
        if (size >= needed) {
            if (size - needed > kMinimumSplitRemainder) {
                const uint32_t rest = *link + static_cast<uint32_t>(needed);
                write_header(block_at(rest), block->next, static_cast<uint32_t>(size - needed));
                *link = rest;
                block->size = static_cast<uint32_t>(needed);
            } else {
                *link = block->next;
            }
            block->next = kNoBlock;
            block->size |= kAllocatedBit;
            const size_t free_now = g_free.load(std::memory_order_relaxed) - block_size(block);
            g_free.store(free_now, std::memory_order_relaxed);
            if (free_now < g_min_free.load(std::memory_order_relaxed)) {
                g_min_free.store(free_now, std::memory_order_relaxed);
            }
            return block;
        }
        link = &block->next;
    }
    return nullptr;
}

// Puts a block (already unmarked and zeroed) back in address order, merging it with free neighbours.
void insert_free_block(BlockHeader* block) {
    const uint32_t offset = offset_of(block);
    uint32_t* link = &g_free_head;
    BlockHeader* previous = nullptr;
    while (*link != kNoBlock && *link < offset) {
        previous = block_at(*link);
        link = &previous->next;
    }

    const uint32_t next = *link;
    if (next != kNoBlock && offset + block_size(block) == next) {
        BlockHeader* follower = block_at(next);
        block->size += follower->size;
        block->next = follower->next;
        std::memset(static_cast<void*>(follower), 0, kHeaderSize);
        ASAN_POISON_MEMORY_REGION(follower, kHeaderSize);
    } else {
        block->next = next;
    }

    if (previous != nullptr && offset_of(previous) + block_size(previous) == offset) {
        previous->size += block->size;
        previous->next = block->next;
        std::memset(static_cast<void*>(block), 0, kHeaderSize);
        ASAN_POISON_MEMORY_REGION(block, kHeaderSize);
    } else {
        *link = offset;
    }
}

// Crashes unless `ptr` is the user pointer of an allocated block of this heap.
BlockHeader* allocated_block_of(const void* ptr) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_base);
    const size_t total = g_total.load(std::memory_order_relaxed);
    kivo_check(g_base != nullptr && address >= base + kHeaderSize && address < base + total,
               "free of a pointer outside the heap");
    kivo_check(address % kAlignment == 0 && header_addressable(address - kHeaderSize),
               "free of a pointer that is not a heap block");
    BlockHeader* block = reinterpret_cast<BlockHeader*>(address - kHeaderSize);
    kivo_check(is_allocated(block) && block_size(block) > kHeaderSize &&
                   block_size(block) <= base + total - (address - kHeaderSize),
               "free of a pointer that is not an allocated heap block");
    return block;
}

// Per-thread trace ----------------------------------------------------------------------------------------

// The trace lives in this heap, like everything else on the device.

using BlockSizes =
    std::map<const void*, size_t, std::less<>, KivoHeapAllocator<std::pair<const void* const, size_t>>>;
using ThreadTraces = std::map<KivoThreadId, BlockSizes, std::less<>,
                              KivoHeapAllocator<std::pair<const KivoThreadId, BlockSizes>>>;

ThreadTraces* g_traces = nullptr; // in the heap; created by the first enable
// Above zero while the trace itself allocates or frees: those blocks are not recorded.
uint32_t g_trace_depth = 0;

struct TraceUpdate {
    TraceUpdate() { ++g_trace_depth; }
    ~TraceUpdate() { --g_trace_depth; }
    TraceUpdate(const TraceUpdate&) = delete;
    TraceUpdate& operator=(const TraceUpdate&) = delete;
};

void trace_record(const BlockHeader* block) {
    if (g_traces == nullptr || g_trace_depth > 0) {
        return;
    }
    const auto thread = g_traces->find(static_cast<KivoThreadId>(kern::task_current()));
    if (thread == g_traces->end()) {
        return;
    }
    TraceUpdate update;
    thread->second.emplace(block, block_size(block));
}

void trace_drop(const BlockHeader* block) {
    if (g_traces == nullptr || g_trace_depth > 0) {
        return;
    }
    // Any thread may free a traced thread's block, so every trace forgets it.
    TraceUpdate update;
    for (auto& [thread, blocks] : *g_traces) {
        (void)thread;
        blocks.erase(block);
    }
}

// Output --------------------------------------------------------------------------------------------------

// The single place where the heap writes text, so that it can follow the calling thread's standard output.
__attribute__((format(printf, 1, 2))) void heap_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    kivo_vprintf(format, args);
    va_end(args);
}

} // namespace

// Allocation ----------------------------------------------------------------------------------------------

void* kivo_malloc(size_t size) {
    kivo_check(!kern::in_isr(), "memmgt in ISR");
    kivo_check(size != 0, "malloc(0)");

    BlockHeader* block = nullptr;
    if (size < kAllocatedBit) {
        const size_t needed = (size + kHeaderSize + kAlignment - 1) & ~(kAlignment - 1);
        SchedulerSuspension suspension;
        if (g_base == nullptr) {
            heap_init();
        }
        block = take_first_fit(needed);
        if (block != nullptr) {
            trace_record(block);
        }
    }
    if (block == nullptr) {
        kivo_crash("out of memory");
    }

    // The block belongs to the caller now, so it is zeroed outside the suspension. The slack is zeroed too:
    // realloc copies whole blocks.
    uint8_t* user = user_bytes(block);
    const size_t capacity = block_size(block) - kHeaderSize;
    ASAN_UNPOISON_MEMORY_REGION(user, capacity);
    std::memset(user, 0, capacity);
    ASAN_POISON_MEMORY_REGION(user + size, capacity - size);
    return user;
}

void* kivo_calloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        kivo_crash("out of memory");
    }
    return kivo_malloc(bytes);
}

void* kivo_realloc(void* ptr, size_t size) {
    if (size == 0) {
        kivo_free(ptr);
        return nullptr;
    }
    size_t old_capacity = 0;
    if (ptr != nullptr) {
        SchedulerSuspension suspension;
        old_capacity = block_size(allocated_block_of(ptr)) - kHeaderSize;
    }
    void* fresh = kivo_malloc(size);
    if (ptr != nullptr) {
        // The old block's slack is poisoned but zero; copying it keeps the zero-fill promise.
        ASAN_UNPOISON_MEMORY_REGION(ptr, old_capacity);
        std::memcpy(fresh, ptr, old_capacity < size ? old_capacity : size);
        kivo_free(ptr);
    }
    return fresh;
}

void kivo_free(void* ptr) {
    if (ptr == nullptr) {
        return;
    }
    kivo_check(!kern::in_isr(), "memmgt in ISR");

    SchedulerSuspension suspension;
    BlockHeader* block = allocated_block_of(ptr);
    trace_drop(block);
    block->size &= ~kAllocatedBit;
    g_free.fetch_add(block_size(block), std::memory_order_relaxed);
    uint8_t* user = user_bytes(block);
    const size_t capacity = block_size(block) - kHeaderSize;
    ASAN_UNPOISON_MEMORY_REGION(user, capacity);
    std::memset(user, 0, capacity);
    ASAN_POISON_MEMORY_REGION(user, capacity);
    insert_free_block(block);
}

char* kivo_strdup(const char* text) {
    kivo_check(text != nullptr, "strdup(NULL)");
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(kivo_malloc(length + 1));
    std::memcpy(copy, text, length);
    return copy;
}

// Statistics ----------------------------------------------------------------------------------------------

size_t memmgr_get_free_heap(void) {
    return g_free.load(std::memory_order_relaxed);
}
size_t memmgr_get_total_heap(void) {
    return g_total.load(std::memory_order_relaxed);
}
size_t memmgr_get_minimum_free_heap(void) {
    return g_min_free.load(std::memory_order_relaxed);
}

size_t memmgr_heap_get_max_free_block(void) {
    SchedulerSuspension suspension;
    size_t largest = 0;
    for (uint32_t offset = g_free_head; offset != kNoBlock; offset = block_at(offset)->next) {
        const size_t size = block_size(block_at(offset));
        largest = size > largest ? size : largest;
    }
    return largest;
}

void memmgr_heap_printf_free_blocks(void) {
    // One block per suspension: printing may wait on the output, which must never happen with the
    // scheduler suspended. The list may change between lines; each line is still a true free block.
    const uint8_t* last = nullptr;
    for (;;) {
        const void* address = nullptr;
        size_t size = 0;
        {
            SchedulerSuspension suspension;
            for (uint32_t offset = g_free_head; offset != kNoBlock; offset = block_at(offset)->next) {
                if (last == nullptr || g_base + offset > last) {
                    address = block_at(offset);
                    size = block_size(block_at(offset));
                    break;
                }
            }
        }
        if (address == nullptr) {
            return;
        }
        heap_print("A %p S %lu\r\n", address, static_cast<unsigned long>(size));
        last = static_cast<const uint8_t*>(address);
    }
}

// Pool ----------------------------------------------------------------------------------------------------

void* memmgr_alloc_from_pool(size_t size) {
    void* memory = kivo_hal_memory_pool_alloc(size);
    return memory != nullptr ? memory : kivo_malloc(size);
}

size_t memmgr_pool_get_free(void) {
    return kivo_hal_memory_pool_get_free();
}
size_t memmgr_pool_get_max_block(void) {
    return kivo_hal_memory_pool_get_max_block();
}

// Per-thread trace ----------------------------------------------------------------------------------------

void memmgr_heap_enable_thread_trace(KivoThreadId thread_id) {
    kivo_check(thread_id != nullptr);
    SchedulerSuspension suspension;
    TraceUpdate update;
    if (g_traces == nullptr) {
        g_traces = new (kivo_malloc(sizeof(ThreadTraces))) ThreadTraces();
    }
    const bool added = g_traces->try_emplace(thread_id).second;
    kivo_check(added, "thread trace already enabled");
}

void memmgr_heap_disable_thread_trace(KivoThreadId thread_id) {
    SchedulerSuspension suspension;
    if (g_traces == nullptr) {
        return;
    }
    TraceUpdate update;
    g_traces->erase(thread_id);
    if (g_traces->empty()) {
        // Gives every byte back, so that the free bytes after a traced run are comparable to before it.
        g_traces->~ThreadTraces();
        kivo_free(g_traces);
        g_traces = nullptr;
    }
}

size_t memmgr_heap_get_thread_memory(KivoThreadId thread_id) {
    SchedulerSuspension suspension;
    if (g_traces == nullptr) {
        return (size_t)-1;
    }
    const auto thread = g_traces->find(thread_id);
    if (thread == g_traces->end()) {
        return (size_t)-1;
    }
    // Every free drops its block from all traces, so each recorded block is still allocated.
    size_t held = 0;
    for (const auto& [block, size] : thread->second) {
        (void)block;
        held += size;
    }
    return held;
}

// Host ----------------------------------------------------------------------------------------------------

void memmgr_reset(void) {
    // The old region, trace maps included, is dropped whole: the board hands out a new one at the next
    // set-up.
    SchedulerSuspension suspension;
    g_base = nullptr;
    g_free_head = kNoBlock;
    g_traces = nullptr;
    g_trace_depth = 0;
    g_total.store(0, std::memory_order_relaxed);
    g_free.store(0, std::memory_order_relaxed);
    g_min_free.store(0, std::memory_order_relaxed);
}

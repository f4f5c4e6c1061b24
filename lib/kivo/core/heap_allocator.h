// SPDX-License-Identifier: Apache-2.0
#pragma once

// Standard-container allocator over the system heap, so that the runtime's own maps and lists count in the
// heap figures like every other firmware allocation.

#include "core/memmgr.h"

#include <cstddef>

template <typename T>
struct KivoHeapAllocator {
    using value_type = T;
    KivoHeapAllocator() = default;
    template <typename U>
    KivoHeapAllocator(const KivoHeapAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 8, "heap blocks are only 8-byte aligned");
        return static_cast<T*>(kivo_malloc(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) { kivo_free(p); }
    template <typename U>
    bool operator==(const KivoHeapAllocator<U>&) const {
        return true;
    }
};

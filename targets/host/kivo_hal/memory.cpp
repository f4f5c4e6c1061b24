// SPDX-License-Identifier: Apache-2.0
// The board's memory regions on the host: the heap region is one zero-filled host block.

#include "host/heap_region.h"
#include "kivo_hal_memory.h"

#include <cstdlib>

namespace {
size_t g_size = host::kDeviceHeapSize;
uint8_t* g_region = nullptr;
size_t g_region_size = 0;
} // namespace

namespace host {
void heap_region_set_size(size_t size) {
    g_size = size;
}
} // namespace host

void kivo_hal_memory_heap_region(uint8_t** start, size_t* size) {
    // A new region each time the heap is set up: the previous device run's memory is gone.
    std::free(g_region);
    g_region = static_cast<uint8_t*>(std::calloc(1, g_size));
    g_region_size = g_size;
    *start = g_region;
    *size = g_region_size;
}

void* kivo_hal_memory_pool_alloc(size_t) {
    return nullptr;
}
size_t kivo_hal_memory_pool_get_free(void) {
    return 0;
}
size_t kivo_hal_memory_pool_get_max_block(void) {
    return 0;
}

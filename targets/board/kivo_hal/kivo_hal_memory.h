// SPDX-License-Identifier: Apache-2.0
#pragma once

// Memory regions of the board.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The heap region: the RAM between the end of the static data and the start-up stack (zero-filled).
void kivo_hal_memory_heap_region(uint8_t** start, size_t* size);

// The pool of memory that is never freed; this board has none (null, 0, 0).
void* kivo_hal_memory_pool_alloc(size_t size);
size_t kivo_hal_memory_pool_get_free(void);
size_t kivo_hal_memory_pool_get_max_block(void);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The system's only heap: first fit over an address-ordered free list in the board's heap region, with
// zero-filled blocks, statistics and per-thread tracing. It never returns null: running out of memory is a
// crash ("out of memory"). Not usable from interrupt handlers ("memmgt in ISR").
//
// On the device these are the C library's malloc family; the host keeps its own C library, so firmware
// code calls them by these names.

#include <stddef.h>
#include <stdint.h>

#include "core/thread_id.h"

#ifdef __cplusplus
extern "C" {
#endif

void* kivo_malloc(size_t size);
void* kivo_calloc(size_t count, size_t size);
void* kivo_realloc(void* ptr, size_t size);
void kivo_free(void* ptr);
char* kivo_strdup(const char* text);

size_t memmgr_get_free_heap(void);
size_t memmgr_get_total_heap(void);
size_t memmgr_get_minimum_free_heap(void);
size_t memmgr_heap_get_max_free_block(void);

// Memory that is never freed: the board's pool first, the heap when the pool has no room.
void* memmgr_alloc_from_pool(size_t size);
size_t memmgr_pool_get_free(void);
size_t memmgr_pool_get_max_block(void);

void memmgr_heap_enable_thread_trace(KivoThreadId thread_id);
void memmgr_heap_disable_thread_trace(KivoThreadId thread_id);
// Bytes still held by the thread's recorded blocks, or (size_t)-1 when the thread is not traced.
size_t memmgr_heap_get_thread_memory(KivoThreadId thread_id);

// One line per free block: "A %p S %lu\r\n".
void memmgr_heap_printf_free_blocks(void);

#ifdef __cplusplus
}
#endif

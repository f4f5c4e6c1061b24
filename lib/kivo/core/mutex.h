// SPDX-License-Identifier: Apache-2.0
#pragma once

// Mutex with priority inheritance, normal or recursive.

#include "core/base.h"
#include "core/thread_id.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoMutexTypeNormal = 0,
    KivoMutexTypeRecursive = 1,
} KivoMutexType;

typedef struct KivoMutex KivoMutex;

KivoMutex* kivo_mutex_alloc(KivoMutexType type);
void kivo_mutex_free(KivoMutex* mutex);
// KivoStatusErrorISR in an interrupt. A recursive mutex is released as often as it was taken.
KivoStatus kivo_mutex_acquire(KivoMutex* mutex, uint32_t timeout);
// KivoStatusErrorResource when the caller does not hold it.
KivoStatus kivo_mutex_release(KivoMutex* mutex);
// The holder or null; usable from interrupts.
KivoThreadId kivo_mutex_get_owner(KivoMutex* mutex);

#ifdef __cplusplus
}
#endif

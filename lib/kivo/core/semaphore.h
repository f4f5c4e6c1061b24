// SPDX-License-Identifier: Apache-2.0
#pragma once

// Binary (max 1) or counting semaphore. In: count > 0; Out: count below the maximum.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoSemaphore KivoSemaphore;

// max_count >= 1 and initial_count <= max_count, else a crash.
KivoSemaphore* kivo_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
void kivo_semaphore_free(KivoSemaphore* semaphore);
KivoStatus kivo_semaphore_acquire(KivoSemaphore* semaphore, uint32_t timeout);
// KivoStatusErrorResource when already at the maximum.
KivoStatus kivo_semaphore_release(KivoSemaphore* semaphore);
uint32_t kivo_semaphore_get_count(KivoSemaphore* semaphore);
uint32_t kivo_semaphore_get_space(KivoSemaphore* semaphore);

#ifdef __cplusplus
}
#endif

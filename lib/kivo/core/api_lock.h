// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lock of one synchronous request: the caller allocates it locked, the service unlocks it when it has
// handled the request, the caller waits for that and frees it.

#include "core/event_flag.h"

typedef KivoEventFlag* KivoApiLock;

#define KIVO_API_LOCK_EVENT (1U << 0)

#define kivo_api_lock_alloc_locked() kivo_event_flag_alloc()
#define kivo_api_lock_unlock(lock) kivo_event_flag_set(lock, KIVO_API_LOCK_EVENT)
#define kivo_api_lock_wait_unlock(lock)                                                                      \
    kivo_event_flag_wait(lock, KIVO_API_LOCK_EVENT, KivoFlagWaitAny, KivoWaitForever)
#define kivo_api_lock_free(lock) kivo_event_flag_free(lock)
#define kivo_api_lock_wait_unlock_and_free(lock)                                                             \
    do {                                                                                                     \
        kivo_api_lock_wait_unlock(lock);                                                                     \
        kivo_api_lock_free(lock);                                                                            \
    } while (0)

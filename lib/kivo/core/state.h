// SPDX-License-Identifier: Apache-2.0
#pragma once

// Shared state cell: one value under a lock that tells its subscribers whenever a writer releases it.
// Subscribers run in the releasing thread under the lock and must not touch the same state. Every lock
// waits at most 5000 ms; not getting it is a crash.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoState KivoState;
typedef struct KivoStateSub KivoStateSub;
typedef void (*KivoStateCallback)(const void* item, void* context);

// item_size 0 is a crash; the item starts zeroed.
KivoState* kivo_state_alloc(size_t item_size);
// Locks and returns the item for reading and writing in place.
void* kivo_state_acquire(KivoState* state);
// The caller must hold the lock; calls every subscriber in subscription order, then unlocks.
void kivo_state_release(KivoState* state);
void kivo_state_get(KivoState* state, void* item_out);
// Adds a subscriber and calls it at once with the current item.
KivoStateSub* kivo_state_subscribe(KivoState* state, KivoStateCallback callback, void* context);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#include "core/state.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/mutex.h"
#include "core/thread.h"

#include <cstring>

namespace {
// Shared value cell: one heap block holds a mutex handle, a doubly linked subscriber list and the
// item itself. Writers bracket in-place changes with acquire and release; release calls every
// subscriber from head to tail and only then drops the lock, while get copies the item under the
// same lock. Every lock attempt is bounded by kStateLockTimeout, and a failed one crashes.
constexpr uint32_t kStateLockTimeout = 5000;
}

struct KivoStateSub {
    KivoState* state; // back pointer
    KivoStateCallback callback;
    void* context;
    KivoStateSub* prev;
    KivoStateSub* next;
};

struct KivoState {
    KivoMutex* mutex;
    KivoStateSub* sub_head; // subscription order
    KivoStateSub* sub_tail;
    size_t item_size;
    uint8_t item[]; // same block
};

static void state_lock(KivoState* state) {
    kivo_check(kivo_mutex_acquire(state->mutex, kStateLockTimeout) == KivoStatusOk, "state lock timeout");
}

static void state_unlock(KivoState* state) {
    kivo_check(kivo_mutex_release(state->mutex) == KivoStatusOk);
}

KivoState* kivo_state_alloc(size_t item_size) {
    kivo_check(item_size > 0);
    // The item starts zeroed and the list empty only because kivo_malloc hands out zero-filled
    // blocks.
    auto* state = static_cast<KivoState*>(kivo_malloc(sizeof(KivoState) + item_size));
    state->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    state->item_size = item_size;
    return state;
}

void* kivo_state_acquire(KivoState* state) {
    kivo_check(state);
    state_lock(state);
    // Returns with the lock still held; the matching kivo_state_release both notifies and unlocks.
    return state->item;
}

void kivo_state_release(KivoState* state) {
    kivo_check(state);
    // Subscribers run under the lock: a caller that does not hold it must not get that far.
    kivo_check(kivo_mutex_get_owner(state->mutex) == kivo_thread_get_current_id(),
               "state released without being held");
    for (KivoStateSub* sub = state->sub_head; sub != nullptr; sub = sub->next) {
        sub->callback(state->item, sub->context);
    }
    state_unlock(state);
}

void kivo_state_get(KivoState* state, void* item_out) {
    kivo_check(state);
    kivo_check(item_out);
    state_lock(state);
    std::memcpy(item_out, state->item, state->item_size);
    state_unlock(state);
}

KivoStateSub* kivo_state_subscribe(KivoState* state, KivoStateCallback callback, void* context) {
    kivo_check(state);
    kivo_check(callback);
    state_lock(state);
    auto* sub = static_cast<KivoStateSub*>(kivo_malloc(sizeof(KivoStateSub)));
    sub->state = state;
    sub->callback = callback;
    sub->context = context;
    sub->prev = state->sub_tail;
    (state->sub_tail != nullptr ? state->sub_tail->next : state->sub_head) = sub;
    state->sub_tail = sub;
    callback(state->item, context);
    state_unlock(state);
    return sub;
}

// SPDX-License-Identifier: Apache-2.0
// One-shot calls on an event loop's timer.

#include "run_later.h"

#include "core/check.h"
#include "core/event_loop_timer.h"

#include <stdlib.h>

// The handle owns its timer and keeps the caller's callback and context, so the timer's single
// context pointer can carry all three.
struct RunLater {
    KivoEventLoopTimer* timer;
    RunLaterCallback callback;
    void* callback_context;
};

namespace {

// The handle is the timer's context. Firing only forwards to the caller and frees nothing; the
// handle lives on until run_later_cancel.
void run_later_fired(void* context) {
    RunLater* instance = static_cast<RunLater*>(context);
    instance->callback(instance->callback_context);
}

} // namespace

RunLater* run_later(KivoEventLoop* loop, RunLaterCallback callback, void* context, uint32_t delay_ms) {
    kivo_check(loop != nullptr);
    kivo_check(callback != nullptr);
    RunLater* instance = static_cast<RunLater*>(malloc(sizeof(RunLater)));
    instance->callback = callback;
    instance->callback_context = context;
    instance->timer =
        kivo_event_loop_timer_alloc(loop, run_later_fired, KivoEventLoopTimerTypeOnce, instance);
    kivo_event_loop_timer_start(instance->timer, delay_ms);
    return instance;
}

void run_later_cancel(RunLater* instance) {
    kivo_check(instance != nullptr);
    // The timer is freed before the handle, so it can no longer fire into the memory that free
    // releases next.
    kivo_event_loop_timer_free(instance->timer);
    free(instance);
}

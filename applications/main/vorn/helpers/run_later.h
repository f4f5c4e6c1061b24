// SPDX-License-Identifier: Apache-2.0
#pragma once

// A call made once, some time from now, in the thread of an event loop. Scenes keep the handle in their
// data and cancel it when they exit, so a call never reaches a scene that is gone.

#include "core/event_loop.h"

#include <stdint.h>

struct RunLater;

typedef void (*RunLaterCallback)(void* context);

// Starts a one-shot timer of `delay_ms` on `loop`; when it fires, `callback(context)` runs in the loop's
// thread. The handle stays valid until run_later_cancel, also after the call. Loop thread only; a null loop
// or callback is fatal.
RunLater* run_later(KivoEventLoop* loop, RunLaterCallback callback, void* context, uint32_t delay_ms);

// Stops the timer (the callback is not called if it has not run yet) and frees the handle.
void run_later_cancel(RunLater* run_later);

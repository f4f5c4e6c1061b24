// SPDX-License-Identifier: Apache-2.0
#pragma once

// Timers that run inside an event loop. Start, restart, stop and free queue a request that the loop
// processes at the end of the current turn, before it looks for expired timers, so a started timer counts
// from then and a timer restarted or stopped in the tick of its old deadline does not fire for it. All
// loop thread only.

#include "core/event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoEventLoopTimerTypeOnce = 0,
    KivoEventLoopTimerTypePeriodic = 1,
} KivoEventLoopTimerType;

typedef void (*KivoEventLoopTimerCallback)(void* context);
typedef struct KivoEventLoopTimer KivoEventLoopTimer;

KivoEventLoopTimer* kivo_event_loop_timer_alloc(KivoEventLoop* loop, KivoEventLoopTimerCallback callback,
                                                KivoEventLoopTimerType type, void* context);
void kivo_event_loop_timer_free(KivoEventLoopTimer* timer);
// A periodic interval of 0 is a crash.
void kivo_event_loop_timer_start(KivoEventLoopTimer* timer, uint32_t interval);
void kivo_event_loop_timer_restart(KivoEventLoopTimer* timer);
void kivo_event_loop_timer_stop(KivoEventLoopTimer* timer);
bool kivo_event_loop_timer_is_running(KivoEventLoopTimer* timer);
// Ticks until expiry counted from the last start (0 when past).
uint32_t kivo_event_loop_timer_get_remaining_time(KivoEventLoopTimer* timer);
uint32_t kivo_event_loop_timer_get_interval(KivoEventLoopTimer* timer);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Periodic timers, run by gfx_timer_handler in the thread that calls it. Under the library lock.

#include <stdint.h>

#include "graphics/types.h"

typedef void (*GfxTimerCb)(GfxTimer* timer);

#define GFX_TIMER_REPEAT_INFINITE (-1)

struct GfxTimer {
    uint32_t period;   // ms
    uint32_t last_run; // tick of the last run (or of creation / resume)
    GfxTimerCb cb;
    void* user_data;
    int32_t repeat_count; // runs left, GFX_TIMER_REPEAT_INFINITE for no end; 0 deletes the timer
    bool paused;
    uint32_t run_stamp; // library-internal
    GfxTimer* next;     // library-internal
};

// A running timer that first fires one period from now and repeats without end.
GfxTimer* gfx_timer_create(GfxTimerCb cb, uint32_t period, void* user_data);
// Deletes the timer; allowed inside its own callback.
void gfx_timer_delete(GfxTimer* timer);
void gfx_timer_pause(GfxTimer* timer);
// Resumes; the next run is one period from now.
void gfx_timer_resume(GfxTimer* timer);
void gfx_timer_set_period(GfxTimer* timer, uint32_t period);
// After `count` more runs the timer deletes itself; GFX_TIMER_REPEAT_INFINITE for no end.
void gfx_timer_set_repeat_count(GfxTimer* timer, int32_t count);
// Makes the timer due at the next gfx_timer_handler.
void gfx_timer_ready(GfxTimer* timer);
// Restarts the period from now.
void gfx_timer_reset(GfxTimer* timer);
static inline void* gfx_timer_get_user_data(const GfxTimer* timer) {
    return timer->user_data;
}
static inline bool gfx_timer_is_paused(const GfxTimer* timer) {
    return timer->paused;
}

// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/timer.h"

// Crashes unless the library is initialised. last_run is set to now, so the first run comes one
// full period after creation.
GfxTimer* gfx_timer_create(GfxTimerCb cb, uint32_t period, void* user_data) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    auto* timer = static_cast<GfxTimer*>(kivo_malloc(sizeof(GfxTimer)));
    timer->cb = cb;
    timer->period = period;
    timer->user_data = user_data;
    timer->repeat_count = GFX_TIMER_REPEAT_INFINITE;
    timer->last_run = gfx_tick_get();
    // A timer created inside a callback must not run in the same pass.
    timer->run_stamp = g_gfx.timer_stamp;
    // New timers go at the head of the list; the changed flag makes a gfx_timer_run already in
    // progress restart its walk.
    timer->next = g_gfx.timers;
    g_gfx.timers = timer;
    g_gfx.timer_list_changed = true;
    return timer;
}

void gfx_timer_delete(GfxTimer* timer) {
    kivo_check(timer != nullptr);
    // Walking through the link pointers lets unlinking the head and unlinking an inner node share
    // one code path. The timer is freed, so the caller must not touch it afterwards; a pointer not
    // in the list crashes.
    for (GfxTimer** link = &g_gfx.timers; *link != nullptr; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            g_gfx.timer_list_changed = true;
            kivo_free(timer);
            return;
        }
    }
    kivo_crash("gfx: unknown timer");
}

void gfx_timer_pause(GfxTimer* timer) {
    kivo_check(timer != nullptr);
    // last_run is left as it is; gfx_timer_resume resets it, so paused time never counts toward a
    // period.
    timer->paused = true;
}

void gfx_timer_resume(GfxTimer* timer) {
    kivo_check(timer != nullptr);
    if (timer->paused) {
        timer->paused = false;
        timer->last_run = gfx_tick_get();
    }
}

void gfx_timer_set_period(GfxTimer* timer, uint32_t period) {
    kivo_check(timer != nullptr);
    // Takes effect against the existing last_run: with a run at 50 and a new period of 100, the
    // next run is at 150.
    timer->period = period;
}

void gfx_timer_set_repeat_count(GfxTimer* timer, int32_t count) {
    kivo_check(timer != nullptr);
    // A positive count is decremented on each run, and the timer is deleted when it reaches 0. A
    // count set to 0 directly still gets one more run, after which the timer is deleted.
    timer->repeat_count = count;
}

void gfx_timer_ready(GfxTimer* timer) {
    kivo_check(timer != nullptr);
    // Backdates last_run by period + 1, so the next gfx_timer_run sees elapsed ≥ period; unsigned
    // wrap keeps this correct near tick 0.
    timer->last_run = gfx_tick_get() - timer->period - 1;
}

void gfx_timer_reset(GfxTimer* timer) {
    kivo_check(timer != nullptr);
    timer->last_run = gfx_tick_get();
}

void gfx_timer_run(void) {
    g_gfx.timer_stamp++;
    const uint32_t stamp = g_gfx.timer_stamp;
    // A callback may create or delete timers (its own included): the walk starts over after each change,
    // and the stamp keeps a timer from running twice in one pass.
    bool restart = true;
    while (restart) {
        restart = false;
        g_gfx.timer_list_changed = false;
        for (GfxTimer* t = g_gfx.timers; t != nullptr; t = t->next) {
            // A timer created during this pass copied the current stamp in gfx_timer_create, so it
            // is skipped too.
            if (t->paused || t->run_stamp == stamp) {
                continue;
            }
            const uint32_t now = gfx_tick_get();
            // Unsigned subtraction keeps elapsed correct when the tick counter wraps.
            if (now - t->last_run < t->period) {
                continue;
            }
            // Stamped before the callback, so a restarted walk doesn't run it again.
            t->run_stamp = stamp;
            t->last_run = now;
            if (t->repeat_count > 0) {
                t->repeat_count--;
            }
            // Decided before the callback, because the callback may delete t or change its count.
            const bool last = t->repeat_count == 0;
            if (t->cb != nullptr) {
                t->cb(t);
            }
            // When the list is unchanged, t still exists and can be deleted directly; otherwise
            // the callback may have freed it, so it is found by address first.
            if (last && !g_gfx.timer_list_changed) {
                gfx_timer_delete(t);
            } else if (last) {
                // The list changed under us: delete it only if it still exists.
                for (GfxTimer* u = g_gfx.timers; u != nullptr; u = u->next) {
                    if (u == t) {
                        gfx_timer_delete(t);
                        break;
                    }
                }
            }
            // After a change, t->next may point at a freed timer, so the walk starts again from
            // the head.
            if (g_gfx.timer_list_changed) {
                restart = true;
                break;
            }
        }
    }
}

uint32_t gfx_timer_time_till_next(void) {
    // Returns the smallest wait among timers that are not paused, capped at 1000, or 0 if one is
    // due. Example: with period 10, last_run 5 and now 12, left is 3.
    uint32_t next = 1000;
    const uint32_t now = gfx_tick_get();
    for (GfxTimer* t = g_gfx.timers; t != nullptr; t = t->next) {
        if (t->paused) {
            continue;
        }
        const uint32_t elapsed = now - t->last_run;
        const uint32_t left = elapsed >= t->period ? 0 : t->period - elapsed;
        if (left < next) {
            next = left;
        }
    }
    return next;
}

void gfx_timer_delete_all(void) {
    // Removes the head each time until the list is empty.
    while (g_gfx.timers != nullptr) {
        gfx_timer_delete(g_gfx.timers);
    }
}

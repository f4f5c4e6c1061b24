// SPDX-License-Identifier: Apache-2.0
#pragma once

// Start-up, clock, lock and log of the graphics library.
//
// Threading: everything in the library that touches objects, displays, timers, animations or groups must
// run with the library's one lock held (gfx_lock), except gfx_timer_handler, which takes the lock itself.
// The library calls no operating-system functions of its own: time comes from the tick callback given to
// gfx_init, the lock is a core-runtime mutex.

#include <stdint.h>

// Milliseconds since some fixed start; may wrap.
typedef uint32_t (*GfxTickCb)(void);

enum GfxLogLevel : uint8_t {
    GfxLogLevelTrace = 0,
    GfxLogLevelInfo = 1,
    GfxLogLevelWarn = 2,
    GfxLogLevelError = 3,
    GfxLogLevelUser = 4,
};
// One line of the library's log, ending with "\n".
typedef void (*GfxLogCb)(GfxLogLevel level, const char* line);

// Sets the library up: the clock, the lock (a normal, non-recursive core-runtime mutex), empty lists of
// displays, timers and animations. Once before anything else; again only after gfx_deinit. From a thread.
void gfx_init(GfxTickCb tick);
// Frees every display (with its objects), timer, animation and group and the lock. For tests.
void gfx_deinit(void);
bool gfx_is_initialized(void);

// The current time of the tick callback in ms.
uint32_t gfx_tick_get(void);
// Milliseconds from prev_tick to now (wrap-safe).
uint32_t gfx_tick_elaps(uint32_t prev_tick);

// The one global lock. Not recursive: taking it twice in one thread dead-locks.
void gfx_lock(void);
// Takes the lock, waiting at most `ticks` kernel ticks (0: only when it is free now). True when taken;
// false when the wait ran out (the caller then must not touch the library and must not unlock). For
// threads that may skip their work, such as a renderer that drops a frame rather than fall behind.
bool gfx_lock_timeout(uint32_t ticks);
void gfx_unlock(void);

// Routes the library's log lines; null drops them.
void gfx_log_set_cb(GfxLogCb cb);
// Logs one line through the callback (printf format, the line feed is added).
void gfx_log(GfxLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Runs due timers, then the animations, then lays out and refreshes every display whose content changed.
// Takes the lock itself. Returns the milliseconds until the next timer is due (at most 1000).
uint32_t gfx_timer_handler(void);

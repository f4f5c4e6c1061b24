// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"

#include "core/mutex.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// This single global holds the state shared by every display, animation, timer and lock.
GfxGlobals g_gfx;

// The tick is read once here, so the first animation pass measures elapsed time from
// initialisation.
void gfx_init(GfxTickCb tick) {
    kivo_check(tick != nullptr);
    kivo_check(!g_gfx.initialized, "gfx: already initialised");
    // A new device run starts with a fresh heap: nothing of an earlier run may survive here.
    memset(&g_gfx, 0, sizeof(g_gfx));
    g_gfx.tick = tick;
    g_gfx.lock = kivo_mutex_alloc(KivoMutexTypeNormal);
    g_gfx.anim_last_tick = tick();
    g_gfx.initialized = true;
}

// Animations are removed before displays, so their deleted callbacks run while displays and
// objects still exist. Calling this when not initialised does nothing.
void gfx_deinit(void) {
    if (!g_gfx.initialized) {
        return;
    }
    gfx_anim_delete_all();
    gfx_display_delete_all();
    gfx_group_delete_all();
    gfx_timer_delete_all();
    kivo_mutex_free(g_gfx.lock);
    memset(&g_gfx, 0, sizeof(g_gfx));
}

bool gfx_is_initialized(void) {
    return g_gfx.initialized;
}

uint32_t gfx_tick_get(void) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    return g_gfx.tick();
}

// Unsigned subtraction survives a tick wrap. With prev 0xFFFFFFF0 and now 0x10, the result is
// 0x20.
uint32_t gfx_tick_elaps(uint32_t prev_tick) {
    return gfx_tick_get() - prev_tick;
}

void gfx_lock(void) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    kivo_check(kivo_mutex_acquire(g_gfx.lock, KivoWaitForever) == KivoStatusOk);
}

// A timeout or resource error returns false; any other failure fails the check.
bool gfx_lock_timeout(uint32_t ticks) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    const KivoStatus status = kivo_mutex_acquire(g_gfx.lock, ticks);
    kivo_check(status == KivoStatusOk || status == KivoStatusErrorTimeout ||
               status == KivoStatusErrorResource);
    return status == KivoStatusOk;
}

void gfx_unlock(void) {
    kivo_check(kivo_mutex_release(g_gfx.lock) == KivoStatusOk);
}

void gfx_log_set_cb(GfxLogCb cb) {
    g_gfx.log_cb = cb;
}

// The size passed to vsnprintf reserves one byte, so even a truncated line has room for the
// newline and terminator. Nothing is formatted when no callback is set.
void gfx_log(GfxLogLevel level, const char* format, ...) {
    if (g_gfx.log_cb == nullptr) {
        return;
    }
    char line[160];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    size_t len = strlen(line);
    line[len] = '\n';
    line[len + 1] = '\0';
    g_gfx.log_cb(level, line);
}

// Under the lock, timers run first, then animations, then drawing, so a frame shows the values set
// in the same call. The return value is the time until the next timer.
uint32_t gfx_timer_handler(void) {
    gfx_lock();
    gfx_timer_run();
    gfx_anim_run();
    gfx_refresh_all();
    uint32_t next = gfx_timer_time_till_next();
    gfx_unlock();
    return next;
}

// out is written even when the result is empty. Results go through a local, so out may alias a or
// b.
bool gfx_area_intersect(GfxArea* out, const GfxArea* a, const GfxArea* b) {
    GfxArea r;
    r.x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    r.y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    r.x2 = a->x2 < b->x2 ? a->x2 : b->x2;
    r.y2 = a->y2 < b->y2 ? a->y2 : b->y2;
    *out = r;
    return !gfx_area_is_empty(&r);
}

// The result is the bounding box of both areas, including any gap between them.
void gfx_area_join(GfxArea* out, const GfxArea* a, const GfxArea* b) {
    GfxArea r;
    r.x1 = a->x1 < b->x1 ? a->x1 : b->x1;
    r.y1 = a->y1 < b->y1 ? a->y1 : b->y1;
    r.x2 = a->x2 > b->x2 ? a->x2 : b->x2;
    r.y2 = a->y2 > b->y2 ? a->y2 : b->y2;
    *out = r;
}

bool gfx_area_is_in(const GfxArea* inner, const GfxArea* outer) {
    return inner->x1 >= outer->x1 && inner->y1 >= outer->y1 && inner->x2 <= outer->x2 &&
           inner->y2 <= outer->y2;
}

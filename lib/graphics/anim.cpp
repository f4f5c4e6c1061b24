// SPDX-License-Identifier: Apache-2.0
#include "gfx_private.h"
#include "graphics/anim.h"
#include "graphics/style.h"

#include <string.h>

// Every field not set below starts at zero, including delay, playback_duration and all callbacks.
// So by default the animation runs once forward with no playback phase.
void gfx_anim_init(GfxAnim* a) {
    kivo_check(a != nullptr);
    memset(a, 0, sizeof(*a));
    a->duration = 500;
    a->repeat_count = 1;
    a->end_value = 100;
    a->path = GfxAnimPathLinear;
}

// The control values use the same 0 .. 1024 scale as gfx_cubic_bezier, whose curve ends are fixed
// at 0 and 1024.
void gfx_anim_set_bezier(GfxAnim* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    a->path = GfxAnimPathBezier;
    a->bezier[0] = x1;
    a->bezier[1] = y1;
    a->bezier[2] = x2;
    a->bezier[3] = y2;
}

// One coordinate of the curve at s (0 .. kS) with end points 0 and 1024, in 1024 units.
static constexpr int64_t kS = 1 << 14;
// Each term divides by kS once before its last multiplications, which keeps the sum inside
// int64_t. At s = kS, u is 0 and the result is exactly 1024. At s = kS / 2 the terms give 3/8 p1 +
// 3/8 p2 + 128.
static int64_t bezier_coord(int64_t s, int64_t p1, int64_t p2) {
    const int64_t u = kS - s;
    // 3 u^2 s p1 + 3 u s^2 p2 + s^3 1024, all over kS^3.
    const int64_t v = 3 * u * u / kS * s * p1 + 3 * u * s / kS * s * p2 + s * s / kS * s * 1024;
    return v / (kS * kS);
}

// t is compared directly with x(s), which is on the 0 .. 1024 scale of bezier_coord. Inputs at or
// past either end return that end without a search.
int32_t gfx_cubic_bezier(int32_t t, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (t <= 0) {
        return 0;
    }
    if (t >= GFX_ANIM_RESOLUTION) {
        return GFX_ANIM_RESOLUTION;
    }
    // x(s) rises monotonically for control x values in 0 .. 1024: find the first s with x(s) >= t.
    int64_t lo = 0;
    // The search runs over the whole parameter range 0 .. kS in about 14 halvings.
    int64_t hi = kS;
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        // This is a lower-bound search. If no s reaches t, lo ends at kS and the result is the y
        // end point 1024.
        if (bezier_coord(mid, x1, x2) < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // y control values outside 0 .. 1024 can make the result overshoot either end.
    return (int32_t)bezier_coord(lo, y1, y2);
}

// t is clamped before any path is evaluated, so every path sees 0 .. GFX_ANIM_RESOLUTION. A path
// value not handled by the switch falls through to the linear result.
int32_t gfx_anim_path_value(GfxAnimPath path, const int16_t bezier[4], int32_t t) {
    if (t < 0) {
        t = 0;
    }
    if (t > GFX_ANIM_RESOLUTION) {
        t = GFX_ANIM_RESOLUTION;
    }
    switch (path) {
    case GfxAnimPathLinear:
        return t;
    case GfxAnimPathEaseIn:
        return gfx_cubic_bezier(t, 430, 0, 1024, 1024);
    case GfxAnimPathEaseOut:
        return gfx_cubic_bezier(t, 0, 0, 594, 1024);
    case GfxAnimPathEaseInOut:
        return gfx_cubic_bezier(t, 430, 0, 594, 1024);
    case GfxAnimPathBezier:
        return gfx_cubic_bezier(t, bezier[0], bezier[1], bezier[2], bezier[3]);
    case GfxAnimPathStep:
        // The step path holds 0 until the very end, then jumps.
        return t >= GFX_ANIM_RESOLUTION ? GFX_ANIM_RESOLUTION : 0;
    }
    return t;
}

// Playing back swaps from and to, and the product is taken in 64 bits. With start 0, end 100 and p
// a quarter of the resolution, the result is 25 forward and 75 in playback.
static int32_t anim_value(const GfxAnim* a, int32_t progress) {
    const int64_t p = gfx_anim_path_value(a->path, a->bezier, progress);
    const int32_t from = a->playing_back ? a->end_value : a->start_value;
    const int32_t to = a->playing_back ? a->start_value : a->end_value;
    return (int32_t)(from + ((int64_t)to - from) * p / GFX_ANIM_RESOLUTION);
}

// Walking a pointer to each link means the list head needs no special case. The changed flag tells
// gfx_anim_run and anim_step that pointers they hold may be stale. An animation not in the list is
// left alone and no flag is set.
static void anim_unlink(GfxAnim* a) {
    for (GfxAnim** link = &g_gfx.anims; *link != nullptr; link = &(*link)->next) {
        if (*link == a) {
            *link = a->next;
            g_gfx.anim_list_changed = true;
            return;
        }
    }
}

// ready_cb fires only on a natural end; deleted_cb fires on every removal. Both run after the
// animation is unlinked but before it is freed.
static void anim_remove(GfxAnim* a, bool ready) {
    anim_unlink(a);
    if (ready && a->ready_cb != nullptr) {
        a->ready_cb(a);
    }
    if (a->deleted_cb != nullptr) {
        a->deleted_cb(a);
    }
    kivo_free(a);
}

// Starting an animation replaces any running one with the same var and exec_cb. The caller's
// template is copied, so it can be reused. The returned pointer is the running copy and is freed
// when the animation ends or is deleted.
GfxAnim* gfx_anim_start(const GfxAnim* a) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    kivo_check(a != nullptr);
    if (a->exec_cb != nullptr) {
        (void)gfx_anim_delete(a->var, a->exec_cb);
    }
    auto* run = static_cast<GfxAnim*>(kivo_malloc(sizeof(GfxAnim)));
    *run = *a;
    // A negative act_time is the remaining delay; anim_step counts it up to zero before anything
    // runs.
    run->act_time = -a->delay;
    run->repeats_done = 0;
    run->playing_back = false;
    run->start_cb_called = false;
    // A new animation counts time from the handler's last pass, and not within the pass that started it.
    run->run_stamp = g_gfx.anim_stamp;
    run->next = g_gfx.anims;
    g_gfx.anims = run;
    g_gfx.anim_list_changed = true;
    // With no delay, start_cb and the first exec_cb run inside this call. start_cb_called then
    // stops anim_step from repeating start_cb.
    if (run->act_time >= 0) {
        run->start_cb_called = true;
        if (run->start_cb != nullptr) {
            run->start_cb(run);
        }
        if (run->exec_cb != nullptr) {
            run->exec_cb(run->var, run->start_value);
        }
    }
    return run;
}

// A null exec_cb matches every animation on var. The return value is true if at least one
// animation was removed.
bool gfx_anim_delete(void* var, GfxAnimExecCb exec_cb) {
    bool deleted = false;
    GfxAnim* a = g_gfx.anims;
    while (a != nullptr) {
        GfxAnim* next = a->next;
        if (a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            anim_remove(a, false);
            deleted = true;
            // A deleted callback may have changed the list.
            next = g_gfx.anims;
        }
        a = next;
    }
    return deleted;
}

// start pushes new animations at the head, so on several matches the most recently started one is
// returned.
GfxAnim* gfx_anim_get(void* var, GfxAnimExecCb exec_cb) {
    for (GfxAnim* a = g_gfx.anims; a != nullptr; a = a->next) {
        if (a->var == var && (exec_cb == nullptr || a->exec_cb == exec_cb)) {
            return a;
        }
    }
    return nullptr;
}

// Animations still waiting out their delay are counted too.
uint32_t gfx_anim_count_running(void) {
    uint32_t n = 0;
    for (GfxAnim* a = g_gfx.anims; a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

// This is a linear scan, so callers run it only after anim_list_changed is set.
static bool anim_alive(const GfxAnim* a) {
    for (GfxAnim* b = g_gfx.anims; b != nullptr; b = b->next) {
        if (b == a) {
            return true;
        }
    }
    return false;
}

// Advances one animation by elapsed ms; false when it ended (and was freed).
static bool anim_step(GfxAnim* a, uint32_t elapsed) {
    a->act_time += (int32_t)elapsed;
    if (a->act_time < 0) {
        return true;
    }
    if (!a->start_cb_called) {
        a->start_cb_called = true;
        if (a->start_cb != nullptr) {
            a->start_cb(a);
            // start_cb may have deleted this animation, so it must not be touched again.
            if (g_gfx.anim_list_changed && !anim_alive(a)) {
                return false;
            }
        }
    }
    const uint32_t duration = a->playing_back ? a->playback_duration : a->duration;
    // act_time is non-negative here, so the unsigned compare is exact. A zero duration counts as
    // done at once, which also avoids dividing by zero below.
    const bool run_done = (uint32_t)a->act_time >= duration;
    const int32_t progress =
        run_done ? GFX_ANIM_RESOLUTION : (int32_t)((int64_t)a->act_time * GFX_ANIM_RESOLUTION / duration);
    if (a->exec_cb != nullptr) {
        a->exec_cb(a->var, anim_value(a, progress));
        // The callback may have deleted the animation (or the object it animates).
        if (g_gfx.anim_list_changed && !anim_alive(a)) {
            return false;
        }
    }
    if (!run_done) {
        return true;
    }
    // Time past the end carries into the next phase so that phases do not drift. With duration
    // 500, act_time 530 and playback_delay 100, playback starts at act_time -70.
    const int32_t overflow = a->act_time - (int32_t)duration;
    // A playback phase happens only when playback_duration is non-zero, and only once per repeat.
    if (!a->playing_back && a->playback_duration > 0) {
        a->playing_back = true;
        a->act_time = overflow - (int32_t)a->playback_delay;
        return true;
    }
    a->playing_back = false;
    a->repeats_done++;
    // A repeat_count of 0 ends the animation after one run, just as 1 does.
    if (a->repeat_count != GFX_ANIM_REPEAT_INFINITE && a->repeats_done >= a->repeat_count) {
        anim_remove(a, true);
        return false;
    }
    a->act_time = overflow - (int32_t)a->repeat_delay;
    return true;
}

// Unsigned subtraction keeps elapsed correct across a tick wrap, and every animation in the pass
// gets the same elapsed.
void gfx_anim_run(void) {
    const uint32_t now = gfx_tick_get();
    const uint32_t elapsed = now - g_gfx.anim_last_tick;
    g_gfx.anim_last_tick = now;
    g_gfx.anim_stamp++;
    const uint32_t stamp = g_gfx.anim_stamp;
    // Callbacks may start and delete animations: walk again from the start after each change; the stamp
    // keeps an animation from stepping twice in one pass.
    bool restart = true;
    while (restart) {
        restart = false;
        g_gfx.anim_list_changed = false;
        for (GfxAnim* a = g_gfx.anims; a != nullptr; a = a->next) {
            // This skips animations already stepped in this pass, and those started during it,
            // since gfx_anim_start stamps them with the current stamp.
            if (a->run_stamp == stamp) {
                continue;
            }
            a->run_stamp = stamp;
            (void)anim_step(a, elapsed);
            // The next pointer may now be freed or stale, so the walk begins again from the head.
            if (g_gfx.anim_list_changed) {
                restart = true;
                break;
            }
        }
    }
}

// Each removal fires deleted_cb but never ready_cb.
void gfx_anim_delete_all(void) {
    while (g_gfx.anims != nullptr) {
        anim_remove(g_gfx.anims, false);
    }
}

// The value is narrowed to GfxOpa by a plain cast, so animations driving these helpers should stay
// within that type's range.
void gfx_anim_exec_opa(void* obj, int32_t value) {
    gfx_obj_set_style_opa(static_cast<GfxObj*>(obj), (GfxOpa)value, 0);
}
void gfx_anim_exec_bg_opa(void* obj, int32_t value) {
    gfx_obj_set_style_bg_opa(static_cast<GfxObj*>(obj), (GfxOpa)value, 0);
}
void gfx_anim_exec_image_opa(void* obj, int32_t value) {
    gfx_obj_set_style_image_opa(static_cast<GfxObj*>(obj), (GfxOpa)value, 0);
}
// Coordinate and size helpers below pass the value through unchanged.
void gfx_anim_exec_translate_y(void* obj, int32_t value) {
    gfx_obj_set_style_translate_y(static_cast<GfxObj*>(obj), value, 0);
}
void gfx_anim_exec_width(void* obj, int32_t value) {
    gfx_obj_set_width(static_cast<GfxObj*>(obj), value);
}
void gfx_anim_exec_height(void* obj, int32_t value) {
    gfx_obj_set_height(static_cast<GfxObj*>(obj), value);
}
void gfx_anim_exec_x(void* obj, int32_t value) {
    gfx_obj_set_x(static_cast<GfxObj*>(obj), value);
}
void gfx_anim_exec_y(void* obj, int32_t value) {
    gfx_obj_set_y(static_cast<GfxObj*>(obj), value);
}

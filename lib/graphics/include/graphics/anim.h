// SPDX-License-Identifier: Apache-2.0
#pragma once

// Value animations: a value runs from start to end over a duration along a path, optionally back again
// (playback), repeated a number of times, after a delay. gfx_timer_handler advances them; each step calls
// the exec callback with the current value. Under the library lock.
//
// Usage: GfxAnim a; gfx_anim_init(&a); set the fields with the setters; gfx_anim_start(&a) copies it into
// the running list (the local may go out of scope).

#include <stdint.h>

#include "graphics/types.h"

typedef void (*GfxAnimExecCb)(void* var, int32_t value);
typedef void (*GfxAnimCb)(GfxAnim* anim);

#define GFX_ANIM_REPEAT_INFINITE 0xFFFFu
// The scale of path values and Bézier control values: 0 .. 1024 is 0 .. 1.
#define GFX_ANIM_RESOLUTION 1024

enum GfxAnimPath : uint8_t {
    GfxAnimPathLinear = 0,
    GfxAnimPathEaseIn = 1,    // cubic-bezier(0.42, 0, 1, 1)
    GfxAnimPathEaseOut = 2,   // cubic-bezier(0, 0, 0.58, 1)
    GfxAnimPathEaseInOut = 3, // cubic-bezier(0.42, 0, 0.58, 1)
    GfxAnimPathBezier = 4,    // the control points given with gfx_anim_set_bezier
    GfxAnimPathStep = 5,      // start until the end, then end
};

struct GfxAnim {
    void* var;
    GfxAnimExecCb exec_cb;
    GfxAnimCb start_cb;   // when the delay has passed, before the first value
    GfxAnimCb ready_cb;   // after the last value of the last repeat
    GfxAnimCb deleted_cb; // when the animation leaves the running list (ended or deleted)
    void* user_data;
    int32_t start_value, end_value;
    uint32_t duration;          // ms of one forward run
    int32_t delay;              // ms before the first run (negative: start that far in)
    uint32_t playback_duration; // ms of the way back; 0 means no way back
    uint32_t playback_delay;    // ms between forward and back
    uint32_t repeat_delay;      // ms between repeats
    uint16_t repeat_count;      // runs in all (forward plus back), GFX_ANIM_REPEAT_INFINITE for no end
    GfxAnimPath path;
    int16_t bezier[4]; // x1, y1, x2, y2 on the 0 .. 1024 scale (y may leave it)
    // Library-internal state.
    int32_t act_time;
    uint32_t last_tick;
    uint16_t repeats_done;
    bool playing_back;
    bool start_cb_called;
    uint32_t run_stamp;
    GfxAnim* next;
};

void gfx_anim_init(GfxAnim* a);
static inline void gfx_anim_set_var(GfxAnim* a, void* var) {
    a->var = var;
}
static inline void gfx_anim_set_exec_cb(GfxAnim* a, GfxAnimExecCb cb) {
    a->exec_cb = cb;
}
static inline void gfx_anim_set_values(GfxAnim* a, int32_t start, int32_t end) {
    a->start_value = start;
    a->end_value = end;
}
static inline void gfx_anim_set_duration(GfxAnim* a, uint32_t ms) {
    a->duration = ms;
}
static inline void gfx_anim_set_delay(GfxAnim* a, int32_t ms) {
    a->delay = ms;
}
static inline void gfx_anim_set_playback_duration(GfxAnim* a, uint32_t ms) {
    a->playback_duration = ms;
}
static inline void gfx_anim_set_playback_delay(GfxAnim* a, uint32_t ms) {
    a->playback_delay = ms;
}
static inline void gfx_anim_set_repeat_count(GfxAnim* a, uint16_t count) {
    a->repeat_count = count;
}
static inline void gfx_anim_set_repeat_delay(GfxAnim* a, uint32_t ms) {
    a->repeat_delay = ms;
}
static inline void gfx_anim_set_path(GfxAnim* a, GfxAnimPath path) {
    a->path = path;
}
// Cubic Bézier from (0, 0) to (1024, 1024) through the control points (x1, y1) and (x2, y2); x1 and x2 in
// 0 .. 1024. Sets the path to GfxAnimPathBezier.
void gfx_anim_set_bezier(GfxAnim* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
static inline void gfx_anim_set_start_cb(GfxAnim* a, GfxAnimCb cb) {
    a->start_cb = cb;
}
static inline void gfx_anim_set_ready_cb(GfxAnim* a, GfxAnimCb cb) {
    a->ready_cb = cb;
}
static inline void gfx_anim_set_deleted_cb(GfxAnim* a, GfxAnimCb cb) {
    a->deleted_cb = cb;
}
static inline void gfx_anim_set_user_data(GfxAnim* a, void* user_data) {
    a->user_data = user_data;
}

// Starts a copy of `a`; an animation already running with the same var and exec callback is deleted
// first. Without a delay the start value is applied at once. Returns the running copy (valid until it
// ends or is deleted).
GfxAnim* gfx_anim_start(const GfxAnim* a);
// Deletes running animations of var with exec_cb (null exec_cb: all of var). True when one was deleted.
// Allowed inside animation callbacks.
bool gfx_anim_delete(void* var, GfxAnimExecCb exec_cb);
// The running animation of var with exec_cb, or null.
GfxAnim* gfx_anim_get(void* var, GfxAnimExecCb exec_cb);
uint32_t gfx_anim_count_running(void);

// The path value (0 .. 1024, a Bézier may leave the range) at progress t (0 .. 1024) of the path.
int32_t gfx_anim_path_value(GfxAnimPath path, const int16_t bezier[4], int32_t t);
// Cubic Bézier from (0,0) to (1024,1024): solves x(s) = t and returns y(s).
int32_t gfx_cubic_bezier(int32_t t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Ready-made exec callbacks for objects (var is the GfxObj*): local style values of the main part in the
// default state, or the object's geometry.
void gfx_anim_exec_opa(void* obj, int32_t value);
void gfx_anim_exec_bg_opa(void* obj, int32_t value);
void gfx_anim_exec_image_opa(void* obj, int32_t value);
void gfx_anim_exec_translate_y(void* obj, int32_t value);
void gfx_anim_exec_width(void* obj, int32_t value);
void gfx_anim_exec_height(void* obj, int32_t value);
void gfx_anim_exec_x(void* obj, int32_t value);
void gfx_anim_exec_y(void* obj, int32_t value);

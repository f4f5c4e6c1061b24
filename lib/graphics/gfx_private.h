// SPDX-License-Identifier: Apache-2.0
#pragma once

// Library-internal state and helpers shared by the graphics library's source files.

#include "graphics/core.h"
#include "graphics/display.h"
#include "graphics/obj.h"
#include "graphics/style.h"
#include "graphics/types.h"

#include "core/check.h"
#include "core/memmgr.h"

struct KivoMutex;

#define GFX_DIRTY_MAX 16
#define GFX_DISPLAY_EVENT_MAX 8

struct GfxDisplayEventDsc {
    GfxDisplayEventCb cb;
    void* user_data;
};

struct GfxDisplay {
    GfxCoord width, height;
    GfxColorFormat cf;
    uint8_t px_size; // bytes per pixel
    uint32_t stride;
    uint8_t* buffer;
    uint32_t buffer_size;
    GfxFlushCb flush_cb;
    bool flushing;
    GfxObj* layer_bottom;
    GfxObj* screen;
    GfxObj* layer_top;
    GfxObj* layer_sys;
    GfxTheme* theme;
    GfxArea dirty[GFX_DIRTY_MAX];
    uint8_t dirty_count;
    bool layout_dirty;
    bool scrollbar_active_pending; // a scrollbar in Active mode was shown and must be taken away
    GfxDisplayEventDsc events[GFX_DISPLAY_EVENT_MAX];
    uint8_t event_count;
    void* user_data;
    uint32_t refresh_count;
    GfxDisplay* next;
};

struct GfxGlobals {
    bool initialized;
    GfxTickCb tick;
    KivoMutex* lock;
    GfxLogCb log_cb;
    GfxTimer* timers;
    bool timer_list_changed;
    uint32_t timer_stamp;
    GfxAnim* anims;
    bool anim_list_changed;
    uint32_t anim_stamp;
    uint32_t anim_last_tick;
    GfxDisplay* displays;
    GfxGroup* groups;
};

extern GfxGlobals g_gfx;

// Areas.
static inline bool gfx_area_is_empty(const GfxArea* a) {
    return a->x2 < a->x1 || a->y2 < a->y1;
}
// out = a ∩ b; false when empty.
bool gfx_area_intersect(GfxArea* out, const GfxArea* a, const GfxArea* b);
void gfx_area_join(GfxArea* out, const GfxArea* a, const GfxArea* b);
bool gfx_area_is_in(const GfxArea* inner, const GfxArea* outer);
static inline bool gfx_area_eq(const GfxArea* a, const GfxArea* b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

// Objects.
const GfxObjClass* gfx_class_base(const GfxObjClass* cls);
GfxDrawCb gfx_class_draw(const GfxObjClass* cls);
GfxContentSizeCb gfx_class_content_size(const GfxObjClass* cls);
// Creates a layer root of the display (no parent).
GfxObj* gfx_obj_create_root(GfxDisplay* display);
// Frees a root and its children without touching a parent.
void gfx_obj_delete_root(GfxObj* root);
// Resolves the style values of obj and, for the inherited values, of its descendants.
void gfx_style_refresh(GfxObj* obj);
void gfx_style_init_defaults(GfxStyleValues* v);
// Marks the object's display for layout.
void gfx_obj_mark_layout(GfxObj* obj);

// Layout.
void gfx_layout_update(GfxDisplay* display);
// Laid-out content box (coords less padding).
void gfx_obj_get_content_area(const GfxObj* obj, GfxArea* out);
// The lowest / rightmost edge the children reach, with their margins, unscrolled: for scrolling bounds.
GfxCoord gfx_scroll_max_y(GfxObj* obj);

// Displays.
void gfx_display_invalidate_obj(GfxObj* obj);
void gfx_display_delete_all(void);

// Label hook called by the layout when a label's box may have changed.
void gfx_label_after_layout(GfxObj* label, bool size_changed);
// Group hook when an object is deleted.
void gfx_group_forget_obj(GfxObj* obj);
void gfx_group_delete_all(void);
void gfx_timer_delete_all(void);
void gfx_anim_delete_all(void);
void gfx_anim_run(void);
void gfx_timer_run(void);
uint32_t gfx_timer_time_till_next(void);

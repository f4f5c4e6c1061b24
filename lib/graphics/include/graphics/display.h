// SPDX-License-Identifier: Apache-2.0
#pragma once

// Displays: a resolution, a colour format, one full-frame buffer the library renders into (direct mode:
// only the changed areas are drawn again, into the same buffer), a flush hook, and four layers stacked
// bottom, active screen, top, system. Colours render as luminance on L8 displays
// (gfx_color_luminance). Under the library lock.

#include <stdint.h>

#include "graphics/image_dsc.h"
#include "graphics/types.h"

// Called after each refresh with the whole frame buffer and the union of the areas drawn. The hook
// (or someone later) must call gfx_display_flush_ready; until then the display is not refreshed again.
typedef void (*GfxFlushCb)(GfxDisplay* display, const GfxArea* area, uint8_t* buffer);

enum GfxDisplayEventCode : uint8_t {
    GfxDisplayEventRefreshReady = 0, // a refresh finished (after the flush hook returned)
};
typedef void (*GfxDisplayEventCb)(GfxDisplay* display, GfxDisplayEventCode code, void* user_data);

// A theme styles each new object after its constructors; apply_cb may look at gfx_obj_get_class.
struct GfxTheme {
    void (*apply_cb)(GfxTheme* theme, GfxObj* obj);
    void* user_data;
};

// cf is GfxColorFormatRgb888 (bytes B, G, R) or GfxColorFormatL8.
GfxDisplay* gfx_display_create(GfxCoord width, GfxCoord height, GfxColorFormat cf);
// Deletes the display with all its objects.
void gfx_display_delete(GfxDisplay* display);
// The frame buffer: width * height * bytes per pixel bytes (checked), owned by the caller. The whole
// display is drawn at the next refresh.
void gfx_display_set_buffer(GfxDisplay* display, uint8_t* buffer, uint32_t size);
uint8_t* gfx_display_get_buffer(const GfxDisplay* display);
uint32_t gfx_display_get_buffer_size(const GfxDisplay* display);
void gfx_display_set_flush_cb(GfxDisplay* display, GfxFlushCb cb);
// The flush hook is done with the buffer.
void gfx_display_flush_ready(GfxDisplay* display);
// Adds a callback for the display's events (at most 8 per display; more is fatal).
void gfx_display_add_event_cb(GfxDisplay* display, GfxDisplayEventCb cb, void* user_data);
// Removes the registration of cb with that user_data (an object that listened and is going away); false
// when there is none. Not from inside a display event callback.
bool gfx_display_remove_event_cb(GfxDisplay* display, GfxDisplayEventCb cb, void* user_data);
void gfx_display_set_user_data(GfxDisplay* display, void* user_data);
void* gfx_display_get_user_data(const GfxDisplay* display);

GfxCoord gfx_display_get_width(const GfxDisplay* display);
GfxCoord gfx_display_get_height(const GfxDisplay* display);
GfxColorFormat gfx_display_get_color_format(const GfxDisplay* display);
uint32_t gfx_display_get_stride(const GfxDisplay* display); // bytes per row

// Sets the theme (kept by pointer) and applies it to the four layer roots.
void gfx_display_set_theme(GfxDisplay* display, GfxTheme* theme);
GfxTheme* gfx_display_get_theme(const GfxDisplay* display);

GfxObj* gfx_display_get_layer_bottom(const GfxDisplay* display);
GfxObj* gfx_display_get_screen_active(const GfxDisplay* display);
GfxObj* gfx_display_get_layer_top(const GfxDisplay* display);
GfxObj* gfx_display_get_layer_sys(const GfxDisplay* display);

// Marks an area (display coordinates) for redrawing; null marks the whole display.
void gfx_display_invalidate(GfxDisplay* display, const GfxArea* area);
// Lays out and draws the marked areas now and calls the flush hook (nothing when nothing is marked, no
// buffer is set or a flush is pending). True when it drew.
bool gfx_display_refresh_now(GfxDisplay* display);
// Refreshes every display (what gfx_timer_handler does after timers and animations).
void gfx_refresh_all(void);
// Number of refreshes done so far.
uint32_t gfx_display_get_refresh_count(const GfxDisplay* display);

// Snapshot: copies the last rendered frame (buffer size bytes) into out; size must be the buffer size.
void gfx_display_snapshot(const GfxDisplay* display, uint8_t* out, uint32_t size);

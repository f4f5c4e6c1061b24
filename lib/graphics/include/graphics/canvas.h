// SPDX-License-Identifier: Apache-2.0
#pragma once

// Canvas: an image whose pixels live in a caller-owned buffer that the program draws into. Under the library
// lock.
//
// Drawing calls either draw at once and mark the canvas for redrawing, or, while a drawing layer is open,
// are queued: gfx_canvas_layer_finish draws the whole batch in order and marks the canvas once, so a
// refresh never shows half a batch. Coordinates are canvas pixels; everything is clipped to the canvas,
// and any int32 value is safe (work is bounded by the canvas size, not by the coordinates).

#include <stdint.h>

#include "graphics/image.h"

extern const GfxObjClass gfx_canvas_class; // "canvas", derived from "image"

GfxObj* gfx_canvas_create(GfxObj* parent);
// buffer: w * h pixels of cf (GfxColorFormatRgb888, L8, Argb8888 or Argb8888Premultiplied), rows
// without padding; owned by the caller and kept by pointer.
void gfx_canvas_set_buffer(GfxObj* canvas, void* buffer, uint16_t w, uint16_t h, GfxColorFormat cf);
const GfxImageDsc* gfx_canvas_get_image(const GfxObj* canvas);
uint8_t* gfx_canvas_get_buffer(const GfxObj* canvas);

// Opens a drawing layer: the drawing calls below are queued until gfx_canvas_layer_finish. Layers do not
// nest (a second begin is fatal).
void gfx_canvas_layer_begin(GfxObj* canvas);
// Draws the queued calls into the buffer and marks the canvas for redrawing. Returns how many calls were
// queued; with none, nothing is drawn or marked (the caller may redraw the canvas itself). Fatal without an
// open layer.
uint32_t gfx_canvas_layer_finish(GfxObj* canvas);
bool gfx_canvas_layer_is_open(const GfxObj* canvas);

// Blends colour at opa over every pixel (alpha formats: opa 255 sets the pixel with alpha 255).
void gfx_canvas_fill_bg(GfxObj* canvas, GfxColor color, GfxOpa opa);
// Blends one pixel; outside the canvas nothing happens.
void gfx_canvas_set_px(GfxObj* canvas, int32_t x, int32_t y, GfxColor color, GfxOpa opa);
// Blends a filled rectangle (w × h from x, y; nothing when w or h is not positive).
void gfx_canvas_fill_rect(GfxObj* canvas, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color,
                          GfxOpa opa);
// Blends the outline of a rectangle: a border `border_width` pixels wide inside the w × h box (the whole box
// when the borders meet). Each pixel is blended once. border_width 0 draws nothing.
void gfx_canvas_draw_rect(GfxObj* canvas, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color,
                          GfxOpa opa, uint16_t border_width);
// Blends a straight line from (x1, y1) to (x2, y2), both ends included, `width` pixels wide (0 draws
// nothing). The centre pixels are the integer line's (Bresenham): along the longer axis one pixel per
// step, across it the pixel nearest the ideal line (halves away from the start). Width thickens the line
// across its longer axis: a mostly horizontal line gets `width` rows per column, from (width − 1) / 2 above
// the centre pixel, a mostly vertical one `width` columns per row, from (width − 1) / 2 left of it; ends are
// cut square. A single point gives a width × width square. Each pixel is blended once.
void gfx_canvas_draw_line(GfxObj* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, GfxColor color,
                          GfxOpa opa, uint16_t width);
// The pixel at (x, y) as a colour (alpha formats: as stored, not unmultiplied). What is in the buffer now:
// queued drawing is not there yet.
GfxColor gfx_canvas_get_px(const GfxObj* canvas, int32_t x, int32_t y);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Canvas: an image whose pixels live in a caller-owned buffer that the program draws into. Drawing
// operations mark the canvas for redrawing. Under the library lock.

#include <stdint.h>

#include "graphics/image.h"

extern const GfxObjClass gfx_canvas_class; // "canvas", derived from "image"

GfxObj* gfx_canvas_create(GfxObj* parent);
// buffer: w * h pixels of cf (GfxColorFormatRgb888, L8, Argb8888 or Argb8888Premultiplied), rows
// without padding; owned by the caller and kept by pointer.
void gfx_canvas_set_buffer(GfxObj* canvas, void* buffer, uint16_t w, uint16_t h, GfxColorFormat cf);
const GfxImageDsc* gfx_canvas_get_image(const GfxObj* canvas);
uint8_t* gfx_canvas_get_buffer(const GfxObj* canvas);
// Blends colour at opa over every pixel (alpha formats: opa 255 sets the pixel with alpha 255).
void gfx_canvas_fill_bg(GfxObj* canvas, GfxColor color, GfxOpa opa);
// Blends one pixel; outside the canvas nothing happens.
void gfx_canvas_set_px(GfxObj* canvas, int32_t x, int32_t y, GfxColor color, GfxOpa opa);
// Blends a filled rectangle, clipped to the canvas.
void gfx_canvas_fill_rect(GfxObj* canvas, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color,
                          GfxOpa opa);
// The pixel at (x, y) as a colour (alpha formats: as stored, not unmultiplied).
GfxColor gfx_canvas_get_px(const GfxObj* canvas, int32_t x, int32_t y);

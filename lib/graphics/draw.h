// SPDX-License-Identifier: Apache-2.0
#pragma once

// Library-internal drawing into a pixel buffer: everything is clipped to ctx->clip (and to the rounded clip
// when set), multiplied by ctx->opa and combined with ctx->blend.
//
// The buffer is a display's frame (RGB888 or L8, opaque) or a layer: a transparent picture of one object
// with its children (premultiplied BGRA for RGB888 displays, premultiplied luminance and alpha for L8
// ones) that is blended onto what lies below once it is finished. Coordinates are always the display's;
// the buffer covers the area from (buf_x, buf_y) on.

#include "gfx_private.h"
#include "graphics/font.h"
#include "graphics/image_dsc.h"

enum class GfxDrawFormat : uint8_t {
    Rgb888,    // display: B, G, R
    L8,        // display: luminance
    LayerArgb, // layer: B, G, R premultiplied, A
    LayerAl,   // layer: luminance premultiplied, A
};

struct GfxDrawCtx {
    GfxDisplay* display;
    uint8_t* buffer;
    uint32_t stride;
    GfxCoord buf_x, buf_y; // display position of the buffer's first pixel
    GfxDrawFormat format;
    uint8_t px_size; // bytes a pixel of format
    GfxArea clip;
    bool round_clip;
    GfxArea round_area;
    GfxCoord round_radius;
    GfxOpa opa;
    GfxBlendMode blend;
};

// Pixels a rounded box of `radius` leaves out at row `row` (0 is the top or bottom row) of its corners.
GfxCoord gfx_draw_corner_inset(GfxCoord radius, GfxCoord row);
// The radius actually used for a box (at most half the shorter side).
GfxCoord gfx_draw_clamp_radius(const GfxArea* area, GfxCoord radius);

// A filled box, optionally rounded and with a horizontal gradient from color to grad_color.
void gfx_draw_rect(GfxDrawCtx* ctx, const GfxArea* area, GfxColor color, GfxOpa opa, GfxCoord radius,
                   GfxGradDir grad_dir, GfxColor grad_color);
// One glyph with its box's top-left corner at (x, y).
void gfx_draw_glyph(GfxDrawCtx* ctx, const GfxFont* font, const GfxGlyph* glyph, GfxCoord x, GfxCoord y,
                    GfxColor color, GfxOpa opa);
// An image mapped onto the box `dest` (any size; nearest neighbour, no smoothing): dest pixel i of a row
// shows source pixel ((2i + 1) × w) / (2 × dest width), the source pixel under its centre; rows alike.
void gfx_draw_image(GfxDrawCtx* ctx, const GfxImageDsc* dsc, const GfxArea* dest, GfxOpa opa,
                    GfxColor recolor, GfxOpa recolor_opa);
// Draws obj and its children into ctx (ctx->clip already set to the area to draw).
void gfx_draw_obj(GfxObj* obj, GfxDrawCtx* ctx);

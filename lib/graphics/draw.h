// SPDX-License-Identifier: Apache-2.0
#pragma once

// Library-internal drawing into a display's frame buffer: everything is clipped to ctx->clip (and to the
// rounded clip when set), multiplied by ctx->opa and combined with ctx->blend.

#include "gfx_private.h"
#include "graphics/font.h"
#include "graphics/image_dsc.h"

struct GfxDrawCtx {
    GfxDisplay* display;
    uint8_t* buffer;
    uint32_t stride;
    bool l8;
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
// Whether the descriptor's data block holds its palette and every row.
bool gfx_image_dsc_fits(const GfxImageDsc* dsc);
// An image scaled by an integer factor with its top-left corner at (x, y).
void gfx_draw_image(GfxDrawCtx* ctx, const GfxImageDsc* dsc, GfxCoord x, GfxCoord y, uint8_t scale,
                    GfxOpa opa, GfxColor recolor, GfxOpa recolor_opa);
// Draws obj and its children into ctx (ctx->clip already set to the area to draw).
void gfx_draw_obj(GfxObj* obj, GfxDrawCtx* ctx);

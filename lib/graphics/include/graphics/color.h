// SPDX-License-Identifier: Apache-2.0
#pragma once

// Colour helpers. Pure functions; any thread.

#include "graphics/types.h"

static inline GfxColor gfx_color_make(uint8_t red, uint8_t green, uint8_t blue) {
    GfxColor c;
    c.blue = blue;
    c.green = green;
    c.red = red;
    return c;
}
// 0xRRGGBB.
static inline GfxColor gfx_color_hex(uint32_t rgb) {
    return gfx_color_make((uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb);
}
static inline uint32_t gfx_color_to_hex(GfxColor c) {
    return ((uint32_t)c.red << 16) | ((uint32_t)c.green << 8) | c.blue;
}
static inline GfxColor gfx_color_white(void) {
    return gfx_color_make(0xFF, 0xFF, 0xFF);
}
static inline GfxColor gfx_color_black(void) {
    return gfx_color_make(0, 0, 0);
}
static inline bool gfx_color_eq(GfxColor a, GfxColor b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Per channel: (c1 * ratio + c2 * (255 - ratio) + 127) / 255, so ratio 255 gives c1 and 0 gives c2.
GfxColor gfx_color_mix(GfxColor c1, GfxColor c2, uint8_t ratio);
// Mixes towards black: level 0 keeps the colour, 255 gives black.
GfxColor gfx_color_darken(GfxColor c, GfxOpa level);
// Mixes towards white: level 0 keeps the colour, 255 gives white.
GfxColor gfx_color_lighten(GfxColor c, GfxOpa level);
// The grey level an L8 display shows for the colour: (77 * red + 150 * green + 29 * blue) >> 8.
uint8_t gfx_color_luminance(GfxColor c);

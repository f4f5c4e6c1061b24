// SPDX-License-Identifier: Apache-2.0
#include "graphics/color.h"

// A ratio of 255 gives a, a ratio of 0 gives b, and values between round to nearest.
static inline uint8_t mix_channel(uint8_t a, uint8_t b, uint8_t ratio) {
    return (uint8_t)(((uint32_t)a * ratio + (uint32_t)b * (255u - ratio) + 127u) / 255u);
}

GfxColor gfx_color_mix(GfxColor c1, GfxColor c2, uint8_t ratio) {
    return gfx_color_make(mix_channel(c1.red, c2.red, ratio), mix_channel(c1.green, c2.green, ratio),
                          mix_channel(c1.blue, c2.blue, ratio));
}

// level is the weight of black, so 0 leaves the colour unchanged and 255 gives black; lighten
// works the same way toward white.
GfxColor gfx_color_darken(GfxColor c, GfxOpa level) {
    return gfx_color_mix(gfx_color_black(), c, level);
}

GfxColor gfx_color_lighten(GfxColor c, GfxOpa level) {
    return gfx_color_mix(gfx_color_white(), c, level);
}

// The weights sum to 256, so the shift keeps white at 255.
uint8_t gfx_color_luminance(GfxColor c) {
    return (uint8_t)((77u * c.red + 150u * c.green + 29u * c.blue) >> 8);
}

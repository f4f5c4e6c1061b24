// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pack's drawing library: straight-alpha RGBA pictures, shapes with soft edges, the pack's own pixel
// fonts and colour helpers. Everything the asset generators draw goes through these few calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assetpack {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

constexpr Rgba rgb(uint32_t hex, uint8_t alpha = 255) {
    return Rgba{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex),
                alpha};
}

// The status colours of the device.
constexpr Rgba kWorkRed = rgb(0xFF0000);
constexpr Rgba kWorkDeep = rgb(0x960000);
constexpr Rgba kWorkTrough = rgb(0x4A0000);
constexpr Rgba kRestGreen = rgb(0x13F562);
constexpr Rgba kRestDeep = rgb(0x0A9605);
constexpr Rgba kRestTrough = rgb(0x003B28);
constexpr Rgba kWhite = rgb(0xFFFFFF);
constexpr Rgba kBlack = rgb(0x000000);
constexpr Rgba kSlate = rgb(0x3F444D);

// Linear mix of two colours, t from 0 (a) to 1 (b); alpha mixes too.
Rgba mix(Rgba a, Rgba b, float t);
// The colour with its channels scaled by f (0 to 1); alpha kept.
Rgba scale(Rgba c, float f);

struct Picture {
    int w = 0, h = 0;
    std::vector<Rgba> px; // row by row, top row first

    Picture() = default;
    Picture(int width, int height, Rgba fill = {});

    Rgba at(int x, int y) const;
    // Draws `c` over the pixel with `coverage` (0 to 1) times its alpha; outside pixels are ignored.
    void blend(int x, int y, Rgba c, float coverage = 1.0f);
    // Adds `c` times `amount` to the pixel, saturating (light on a dark panel).
    void add(int x, int y, Rgba c, float amount = 1.0f);
    void fill(Rgba c);
    void rect(int x, int y, int w, int h, Rgba c);
    // A disc or a ring with a one-pixel soft edge; centres and radii in pixels, fractions allowed.
    void disc(float cx, float cy, float r, Rgba c);
    void ring(float cx, float cy, float r, float thickness, Rgba c);
    // Copies `src` over this picture at (x, y), blending by its alpha times `opacity`.
    void draw(const Picture& src, int x, int y, float opacity = 1.0f);
};

enum class Font {
    Small, // 3 × 5 capitals, digits and a few signs
    Bold,  // 5 × 7 capitals, digits and a few signs
};

// Draws text with its top-left corner at (x, y); sx and sy scale each font pixel. Returns the width drawn.
int text(Picture& p, int x, int y, std::string_view s, Rgba c, Font font, int sx = 1, int sy = 1);
int text_width(std::string_view s, Font font, int sx = 1);
// Draws text centred across the picture (on the column `centre_x` when given).
int text_centred(Picture& p, int y, std::string_view s, Rgba c, Font font, int sx = 1, int sy = 1,
                 int centre_x = -1);
int text_height(Font font, int sy = 1);

// Easing curves on 0..1.
float ease_in_out(float t);
float ease_out(float t);
float clamp01(float t);

} // namespace assetpack

// SPDX-License-Identifier: Apache-2.0
#pragma once

// 1-bit bitmap fonts. A font is a constant table built into the firmware: glyphs grouped in ranges of
// consecutive code points, each glyph a small box of pixels placed relative to the pen and the base line.
//
// Placement of one line whose box top is at y0 (rows grow downwards):
//   base line row boundary  yb = y0 + line_height - base_line
//   glyph rows              yb - ofs_y - box_h  ...  yb - ofs_y - 1
//   glyph columns           pen + ofs_x  ...  pen + ofs_x + box_w - 1
// and the pen then moves right by adv_w. Text is UTF-8.
//
// Everything here reads constant data only; callable from any thread.

#include <stdint.h>

struct GfxGlyph {
    uint32_t bitmap_offset; // byte index into GfxFont::bitmap where this glyph's rows start
    uint8_t adv_w;          // advance of the pen in whole pixels
    uint8_t box_w, box_h;   // bitmap box; rows packed MSB first, each row starts on a new byte
    int8_t ofs_x;           // box left = pen x + ofs_x
    int8_t ofs_y;           // box bottom = base line + ofs_y (positive is up)
};

// Code points first .. first + count - 1, whose glyphs are glyphs[glyph_index] onwards.
struct GfxFontRange {
    uint32_t first;
    uint16_t count;
    uint16_t glyph_index;
};

struct GfxFont {
    const char* name;    // "lv_font_bf_5x7"
    uint8_t line_height; // height of one line box in pixels
    int8_t base_line;    // distance from the line box's bottom up to the base line (may be negative)
    const uint8_t* bitmap;
    const GfxGlyph* glyphs;
    const GfxFontRange* ranges; // sorted by first, not overlapping
    uint16_t range_count;
    uint32_t fallback_code_point; // drawn for a missing code point when present in the font, else 0
};

// The glyph of a code point, or null when the font has none (the fallback is the caller's choice).
const GfxGlyph* gfx_font_get_glyph(const GfxFont* font, uint32_t code_point);

// Whether pixel (x, y) of the glyph's box is set; x < box_w, y < box_h (row 0 is the top row).
bool gfx_font_glyph_bit(const GfxFont* font, const GfxGlyph* glyph, uint32_t x, uint32_t y);

// Number of code points the font covers (the sum of its range counts).
uint32_t gfx_font_get_glyph_count(const GfxFont* font);

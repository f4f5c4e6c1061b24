// SPDX-License-Identifier: Apache-2.0
#include "graphics/font.h"

#include "core/check.h"

// Looks up glyphs in a font made of sorted code-point ranges, each mapping a run of consecutive
// code points onto consecutive entries of one glyph array, and reads single pixels of a glyph from
// the font's shared bitmap. gfx_font_get_glyph finds a glyph by binary search over the ranges,
// gfx_font_glyph_bit reads one bit of it, and gfx_font_get_glyph_count sums the range lengths.
const GfxGlyph* gfx_font_get_glyph(const GfxFont* font, uint32_t code_point) {
    kivo_check(font != nullptr);
    // Ranges are sorted: binary search for the last range starting at or before the code point.
    uint32_t low = 0;
    uint32_t high = font->range_count;
    // Upper-bound search: at the end low is the number of ranges whose first is at or before
    // code_point, e.g. firsts 32 and 160 with code point 100 give low 1.
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (font->ranges[middle].first <= code_point) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // Every range starts after the code point.
    if (low == 0) {
        return nullptr;
    }
    const GfxFontRange& range = font->ranges[low - 1];
    const uint32_t index = code_point - range.first;
    // The code point lies past the end of the nearest range, in a gap between ranges.
    if (index >= range.count) {
        return nullptr;
    }
    return &font->glyphs[range.glyph_index + index];
}

bool gfx_font_glyph_bit(const GfxFont* font, const GfxGlyph* glyph, uint32_t x, uint32_t y) {
    kivo_check(font != nullptr && glyph != nullptr);
    kivo_check(x < glyph->box_w && y < glyph->box_h);
    // Rows hold one bit a pixel, most significant bit first, each padded to whole bytes: a
    // 10-pixel-wide glyph uses 2 bytes a row.
    const uint32_t row_bytes = (glyph->box_w + 7u) / 8u;
    const uint8_t byte = font->bitmap[glyph->bitmap_offset + y * row_bytes + x / 8u];
    return (byte & (0x80u >> (x % 8u))) != 0;
}

uint32_t gfx_font_get_glyph_count(const GfxFont* font) {
    kivo_check(font != nullptr);
    uint32_t count = 0;
    for (uint32_t i = 0; i < font->range_count; i++) {
        count += font->ranges[i].count;
    }
    return count;
}

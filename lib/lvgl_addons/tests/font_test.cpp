// SPDX-License-Identifier: Apache-2.0
// The generated font tables: metrics, character ranges, glyph lookup and glyph placement.
#include "lvgl_addons/fonts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Holds the expected values for one generated font: its metrics, its glyph count, and the first
// and last code points it covers.
struct FontCase {
    const GfxFont* font;
    const char* name;
    // Height in pixels of the line box that render() draws into.
    int line_height;
    // How far the base line sits above the bottom of the line box. A negative value places it
    // below the box, as with lv_font_somybmp_7.
    int base_line;
    uint32_t glyph_count;
    // First code point of the first range.
    uint32_t first;
    // Last code point of the last range, inclusive.
    uint32_t last;
};

// ASCII, Latin-1 letters, Cyrillic (U+0401..U+045F without the four letters no source draws), U+2013..U+2026.
constexpr uint32_t kBfCount = 95 + 64 + (0x60 - 1 - 4 + 1) + 20;

// One row per font. A glyph count written as 95 + n means the 95 printable ASCII characters plus n
// extra code points.
const FontCase kFonts[] = {
    {&lv_font_ark_numerals_condensed_10, "lv_font_ark_numerals_condensed_10", 7, 0, 14, 0x2D, 0x3A},
    {&lv_font_ark_numerals_regular_10, "lv_font_ark_numerals_regular_10", 7, 0, 11 + 6, 0x30, 0x6D},
    {&lv_font_ark_numerals_small_10, "lv_font_ark_numerals_small_10", 5, -2, 11, 0x30, 0x3A},
    {&lv_font_ark_regular_10, "lv_font_ark_regular_10", 10, 2, 95 + 14, 0x20, 0x25C3},
    {&lv_font_ark_regular_12, "lv_font_ark_regular_12", 12, 2, 95 + 14, 0x20, 0x25C3},
    {&lv_font_ark_regular_20, "lv_font_ark_regular_20", 20, 4, 95 + 14, 0x20, 0x25C3},
    {&lv_font_bf_4x5, "lv_font_bf_4x5", 8, 1, kBfCount, 0x20, 0x2026},
    {&lv_font_bf_5x7, "lv_font_bf_5x7", 11, 2, kBfCount, 0x20, 0x2026},
    {&lv_font_bf_5x7_condensed_numerals, "lv_font_bf_5x7_condensed_numerals", 11, 2, kBfCount, 0x20, 0x2026},
    {&lv_font_bf_7x10, "lv_font_bf_7x10", 14, 2, kBfCount, 0x20, 0x2026},
    {&lv_font_cubic_12, "lv_font_cubic_12", 13, 4, 95 + 1, 0x20, 0x221E},
    {&lv_font_somybmp_7, "lv_font_somybmp_7", 5, -1, 11, 0x2F, 0x39},
    {&lv_font_tiny5_8, "lv_font_tiny5_8", 7, 1, 95 + 3, 0x20, 0x25C3},
    {&lv_font_tiny_6, "lv_font_tiny_6", 5, 1, 96, 0x20, 0x7F},
};

TEST(Fonts, MetricsAndRanges) {
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.name);
        const GfxFont* font = c.font;
        EXPECT_STREQ(font->name, c.name);
        EXPECT_EQ(font->line_height, c.line_height);
        EXPECT_EQ(font->base_line, c.base_line);
        EXPECT_EQ(gfx_font_get_glyph_count(font), c.glyph_count);
        // This check is fatal, so an empty range table ends the test before ranges[range_count -
        // 1] would index below zero.
        ASSERT_GT(font->range_count, 0);
        EXPECT_EQ(font->ranges[0].first, c.first);
        const GfxFontRange& last = font->ranges[font->range_count - 1];
        // first + count - 1 is the last code point of a range. For example, a range starting at
        // 0x20 with 96 entries ends at 0x7F.
        EXPECT_EQ(last.first + last.count - 1, c.last);

        // Ranges sorted, apart and consecutive in the glyph table; every code point of a range is found, the
        // one after it is not.
        uint16_t next_glyph = 0;
        // Walks the ranges in order, tracking where each one's glyphs should begin in the glyph
        // table.
        for (uint16_t i = 0; i < font->range_count; i++) {
            const GfxFontRange& range = font->ranges[i];
            if (i > 0) {
                // first + count is one past the previous range, so "strictly greater" demands at
                // least one missing code point between ranges. Two touching ranges would have to
                // be written as one.
                EXPECT_GT(range.first, font->ranges[i - 1].first + font->ranges[i - 1].count);
            }
            // The glyph table is packed range after range with no gaps, so each range starts where
            // the previous range's glyphs end.
            EXPECT_EQ(range.glyph_index, next_glyph);
            // Running total of the glyphs so far, kept in 16 bits by the cast to match
            // glyph_index.
            next_glyph = static_cast<uint16_t>(next_glyph + range.count);
            // The lookup must return a pointer into glyphs at the range's offset. This is checked
            // for both the first and the last code point of the range.
            EXPECT_EQ(gfx_font_get_glyph(font, range.first), &font->glyphs[range.glyph_index]);
            EXPECT_EQ(gfx_font_get_glyph(font, range.first + range.count - 1),
                      &font->glyphs[range.glyph_index + range.count - 1]);
            // One past the end must miss. Given the gap rule above, that code point belongs to no
            // other range.
            EXPECT_EQ(gfx_font_get_glyph(font, range.first + range.count), nullptr);
        }
        // This code point lies below the first range, for example 0x1F for the text fonts.
        EXPECT_EQ(gfx_font_get_glyph(font, c.first - 1), nullptr);
        EXPECT_EQ(gfx_font_get_glyph(font, 0), nullptr);
        // 0x10FFFF is the highest Unicode code point, beyond every range listed here.
        EXPECT_EQ(gfx_font_get_glyph(font, 0x10FFFF), nullptr);

        // Text fonts fall back to "?"; the numeral fonts have none.
        if (c.first == 0x20) {
            // Text fonts are the ones whose first range starts at the space, 0x20.
            EXPECT_EQ(font->fallback_code_point, uint32_t('?'));
        } else {
            EXPECT_EQ(font->fallback_code_point, 0u);
        }
    }
}

// Spot checks of code points at the edges of ranges, where an off-by-one in the generated tables
// would show up.
TEST(Fonts, SpecialCodePointsArePresent) {
    struct {
        const GfxFont* font;
        std::vector<uint32_t> present;
        std::vector<uint32_t> absent;
    } const cases[] = {
        {&lv_font_ark_numerals_regular_10, {':', 'h', 'm'}, {';', 'g', 'n'}},
        {&lv_font_ark_regular_10, {0x25B6, 0x25B8, 0x25B9, 0x25BE, 0x25C3}, {0x7F, 0x25B5, 0x25C4}},
        {&lv_font_ark_regular_12, {0x25B6, 0x25B9, 0x25C3}, {0x221E}},
        {&lv_font_ark_regular_20, {0x25B6, 0x25B9, 0x25C3}, {0x221E}},
        {&lv_font_cubic_12, {0x221E, '~'}, {0x7F, 0x221D, 0x221F}},
        // The front's list cursor and editor arrows; the other triangles stay out.
        {&lv_font_tiny5_8, {0x221E, 0x25B9, 0x25C3}, {0x7F, 0x25B8, 0x25BA, 0x25C2, 0x25C4}},
        {&lv_font_tiny_6, {0x7F}, {0x80}},
        {&lv_font_bf_4x5,
         {0xC0, 0xFF, 0x401, 0x416, 0x44F, 0x2013, 0x2026},
         {0x7F, 0xBF, 0x400, 0x40D, 0x2012}},
        {&lv_font_bf_7x10, {0x436, 0x2014}, {0x2027}},
        {&lv_font_somybmp_7, {'/', '0', '9'}, {'.', ':'}},
    };
    // Each case is traced by font name, and each failing code point is printed in hex.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font->name);
        for (uint32_t code_point : c.present) {
            EXPECT_NE(gfx_font_get_glyph(c.font, code_point), nullptr) << std::hex << code_point;
        }
        for (uint32_t code_point : c.absent) {
            EXPECT_EQ(gfx_font_get_glyph(c.font, code_point), nullptr) << std::hex << code_point;
        }
    }
}

// Draws a line of text into a grid of the font's line height with the placement rule of graphics/font.h.
std::vector<std::string> render(const GfxFont* font, const std::vector<uint32_t>& text) {
    // The line width is the sum of the advances. Every code point must have a glyph, because the
    // lookup result is dereferenced without a check.
    int width = 0;
    for (uint32_t code_point : text) {
        width += gfx_font_get_glyph(font, code_point)->adv_w;
    }
    // One string per pixel row, with '.' for blank, filled with '#' where a glyph bit is set.
    std::vector<std::string> grid(font->line_height, std::string(width, '.'));
    // Row index of the base line, counted from the top. For lv_font_bf_5x7 it is 11 − 2 = 9; with
    // a negative base_line it falls below the box, for example 5 − (−1) = 6 for lv_font_somybmp_7.
    const int yb = font->line_height - font->base_line;
    int pen = 0;
    for (uint32_t code_point : text) {
        const GfxGlyph* glyph = gfx_font_get_glyph(font, code_point);
        // The bottom of a glyph's box rests ofs_y rows above the base line, so its top row is yb −
        // ofs_y − box_h. With yb 9, ofs_y 0 and box_h 6 that gives row 3; an ofs_y of −1 moves the
        // whole glyph one row lower.
        const int top = yb - glyph->ofs_y - glyph->box_h;
        for (uint32_t y = 0; y < glyph->box_h; y++) {
            for (uint32_t x = 0; x < glyph->box_w; x++) {
                // Bit (x, y) is addressed relative to the glyph box, not the line.
                if (gfx_font_glyph_bit(font, glyph, x, y)) {
                    const int row = top + static_cast<int>(y);
                    const int column = pen + glyph->ofs_x + static_cast<int>(x);
                    // Ink outside the line box counts as a test failure, which
                    // LettersAndDigitsFitTheLineBox relies on.
                    EXPECT_TRUE(row >= 0 && row < font->line_height && column >= 0 && column < width)
                        << "pixel outside the line box: " << std::hex << code_point;
                    // Clips anyway, so the grid is never indexed out of range after a failure has
                    // been reported.
                    if (row >= 0 && row < font->line_height && column >= 0 && column < width) {
                        grid[row][column] = '#';
                    }
                }
            }
        }
        // The pen moves by the advance width, which can differ from the box width plus the offset.
        pen += glyph->adv_w;
    }
    return grid;
}

// The expected grids have 11, 11 and 5 rows, one for each font's line_height, and width equal to
// the summed advances.
TEST(Fonts, GlyphsSitOnTheBaseLine) {
    // misc-fixed 5x7 "A" and "g" (descender) in a line box of 11 with the base line 2 px above its bottom.
    EXPECT_EQ(render(&lv_font_bf_5x7, {'A', 'g'}), (std::vector<std::string>{
                                                       "..........",
                                                       "..........",
                                                       "..........",
                                                       ".##.......",
                                                       "#..#......",
                                                       "#..#..###.",
                                                       "####.#..#.",
                                                       "#..#..##..",
                                                       "#..#.#....",
                                                       "......###.",
                                                       "..........",
                                                   }));
    // Digits drawn by us, 3 px wide, next to the font's own "A".
    EXPECT_EQ(render(&lv_font_bf_5x7_condensed_numerals, {'4', '2', 'A'}), (std::vector<std::string>{
                                                                               ".............",
                                                                               ".............",
                                                                               ".............",
                                                                               "#.#.##...##..",
                                                                               "#.#...#.#..#.",
                                                                               "#.#...#.#..#.",
                                                                               "###..#..####.",
                                                                               "..#.#...#..#.",
                                                                               "..#.###.#..#.",
                                                                               ".............",
                                                                               ".............",
                                                                           }));
    // Numerals with a negative base line fill their 5 px line box exactly.
    EXPECT_EQ(render(&lv_font_somybmp_7, {'1', '0'}), (std::vector<std::string>{
                                                          ".#...#..",
                                                          "##..#.#.",
                                                          ".#..###.",
                                                          ".#..#.#.",
                                                          "###..#..",
                                                      }));
}

// Checks that glyphs cut from fixed cells keep only their ink width plus spacing in the advance.
TEST(Fonts, ProportionalFontsAdvanceByTheirInk) {
    // misc-fixed 6x10 "i" is 3 px of ink in a 6 px cell: cropped, it advances 4.
    const GfxGlyph* i = gfx_font_get_glyph(&lv_font_ark_regular_10, 'i');
    // This check is fatal, so a missing glyph stops the test before i is dereferenced.
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->box_w, 3);
    // The advance is the 3 px box plus one column of spacing.
    EXPECT_EQ(i->adv_w, 4);
    EXPECT_EQ(i->ofs_x, 0);
    // A space has no ink to crop by, yet it still advances 3.
    EXPECT_EQ(gfx_font_get_glyph(&lv_font_ark_regular_10, ' ')->adv_w, 3);
    // The drawn small down triangle.
    EXPECT_EQ(render(&lv_font_ark_regular_10, {0x25BE}), (std::vector<std::string>{
                                                             "......",
                                                             "......",
                                                             "......",
                                                             "......",
                                                             "#####.",
                                                             ".###..",
                                                             "..#...",
                                                             "......",
                                                             "......",
                                                             "......",
                                                         }));
}

// The triangles fill rows 1–5, the same rows as the capital A between them.
TEST(Fonts, SmallTrianglesOfTheFrontFont_StandAsHighAsItsCapitals) {
    EXPECT_EQ(render(&lv_font_tiny5_8, {0x25B9, 'A', 0x25C3}), (std::vector<std::string>{
                                                                   ".............",
                                                                   "#....##....#.",
                                                                   "##..#..#..##.",
                                                                   "#.#.#..#.#.#.",
                                                                   "##..####..##.",
                                                                   "#...#..#...#.",
                                                                   ".............",
                                                               }));
}

// With line_height 10 and base_line 2, yb is 8. Dots resting on the base line fill rows 6–7, and
// the semicolon's tail in row 8 is one row below.
TEST(Fonts, PunctuationDotsOfArkRegular10_AreSquareNotPlusSigns) {
    // "...:;" on the base line: square 2 × 2 dots, the semicolon's tail one row below the base line.
    EXPECT_EQ(render(&lv_font_ark_regular_10, {'.', '.', '.', ':', ';'}), (std::vector<std::string>{
                                                                              "................",
                                                                              "................",
                                                                              "................",
                                                                              ".........##..##.",
                                                                              ".........##..##.",
                                                                              "................",
                                                                              "##.##.##.##..##.",
                                                                              "##.##.##.##..##.",
                                                                              "............##..",
                                                                              "................",
                                                                          }));
}

TEST(Fonts, LettersAndDigitsFitTheLineBox) {
    // render() reports pixels outside the line box. Signs and brackets may reach past it; letters and digits
    // must not, nor descenders where the base line leaves room below it.
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.name);
        // Descenders are exempt only when base_line is 0 or below, since then there is no room
        // below the base line for them.
        const std::string descenders = c.font->base_line > 0 ? "" : "gjpqy";
        std::vector<uint32_t> text;
        // Scanning from '0' to 'z' also passes the punctuation between the digits and the letters;
        // isalnum drops it.
        for (uint32_t code_point = '0'; code_point <= 'z'; code_point++) {
            if (std::isalnum(static_cast<int>(code_point)) &&
                descenders.find(char(code_point)) == std::string::npos &&
                gfx_font_get_glyph(c.font, code_point) != nullptr) {
                text.push_back(code_point);
            }
        }
        // Each font must contribute at least one glyph; otherwise the check would pass without
        // testing anything.
        ASSERT_FALSE(text.empty());
        (void)render(c.font, text);
    }
}

} // namespace

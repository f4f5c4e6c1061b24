// SPDX-License-Identifier: Apache-2.0
// Text: glyph placement at the base line, wrapping, the long modes and colour commands, with the tiny
// test font (line height 8, base line 2; 'A' is a 3 × 3 box one pixel right of the pen and one below
// the base line, advance 5).
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

#include <string>

using gfx_test::kTinyFont;
using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

GfxObj* text_label(GfxObj* parent, const char* text) {
    GfxObj* l = gfx_label_create(parent);
    gfx_obj_set_style_text_font(l, &kTinyFont, 0);
    gfx_obj_set_style_text_color(l, gfx_color_white(), 0);
    gfx_label_set_text(l, text);
    return l;
}

// The rows of an L8 display as text: '#' lit, '.' dark.
std::string rows(const TestDisplay& d, GfxCoord w, GfxCoord y1, GfxCoord y2) {
    std::string out;
    for (GfxCoord y = y1; y <= y2; y++) {
        for (GfxCoord x = 0; x < w; x++) {
            out += d.px(x, y) != 0 ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

TEST(GfxLabel, Glyphs_SitOnTheBaseLine) {
    run([] {
        TestDisplay d(12, 10, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AA");
        gfx_obj_set_y(l, 1);
        d.refresh();
        // Line box rows 1..8; base line boundary 1 + 8 - 2 = 7; the box rows 7 + 1 - 3 .. 7 + 1 - 1.
        EXPECT_EQ(rows(d, 12, 4, 8), "............\n"
                                     ".###..###...\n"
                                     ".###..###...\n"
                                     ".###..###...\n"
                                     "............\n");
        EXPECT_EQ(gfx_obj_get_width(l), 10);
        EXPECT_EQ(gfx_obj_get_height(l), 8);
        EXPECT_EQ(gfx_label_get_text_width(l), 10);
    });
}

TEST(GfxLabel, Wrap_BreaksAtSpacesAndGrowsTheContentHeight) {
    run([] {
        TestDisplay d(12, 20, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AA AA");
        gfx_obj_set_width(l, 11);
        gfx_obj_set_style_text_line_space(l, 1, 0);
        EXPECT_EQ(gfx_obj_get_height(l), 8 + 1 + 8);
        d.refresh();
        EXPECT_EQ(d.px(1, 4), 255u);  // first line
        EXPECT_EQ(d.px(6, 13), 255u); // second line, 9 rows lower
        EXPECT_EQ(d.px(11, 4), 0u);
        // A line that overflows inside a word breaks at the space before it.
        gfx_obj_set_width(l, 13);
        gfx_label_set_text(l, "A AA");
        d.refresh();
        EXPECT_EQ(d.px(8, 4), 0u);
        EXPECT_EQ(d.px(6, 13), 255u);
        gfx_obj_set_width(l, 11);
        // A word longer than the line breaks between characters.
        gfx_label_set_text(l, "AAAAA");
        EXPECT_EQ(gfx_obj_get_height(l), 8 + 1 + 8 + 1 + 8);
        // Line feeds always break.
        gfx_obj_set_width(l, GFX_SIZE_CONTENT);
        gfx_label_set_text(l, "A\nAA");
        EXPECT_EQ(gfx_obj_get_width(l), 10);
        EXPECT_EQ(gfx_obj_get_height(l), 17);
    });
}

TEST(GfxLabel, Dots_EndTheLastVisibleLineWithThreeDots) {
    run([] {
        TestDisplay d(12, 10, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AAAA");
        gfx_obj_set_size(l, 12, 8);
        gfx_label_set_long_mode(l, GfxLabelLongModeDots);
        d.refresh();
        // Room for "A" (5) and "..." (3) within 12, then the dots on the base line row 6.
        EXPECT_EQ(rows(d, 12, 4, 6), ".###........\n"
                                     ".###.###....\n"
                                     ".###........\n");
    });
}

TEST(GfxLabel, Dots_CutAtALimitLeftOfTheDisplayEdge) {
    run([] {
        TestDisplay d(4, 10, GfxColorFormatL8);
        gfx_test::black_screen(d);
        // GIVEN a dotted label spanning x = -11 .. 0: the dots must start by x = 0 - 3 + 1 = -2, left of the
        // display, so "A" (pens -11 .. -7) is kept, the second "A" cut and the dots land at -6 .. -4.
        GfxObj* l = text_label(d.screen(), "AAAA");
        gfx_obj_set_pos(l, -11, 1);
        gfx_obj_set_size(l, 12, 8);
        gfx_label_set_long_mode(l, GfxLabelLongModeDots);
        d.refresh();
        // THEN nothing reaches the visible column 0 (drawn without the cut, the dots ran from x = -1 to 1).
        std::string dark;
        for (int y = 0; y < 10; y++) {
            dark += "....\n";
        }
        EXPECT_EQ(rows(d, 4, 0, 9), dark);
    });
}

TEST(GfxLabel, Clip_CutsWhatLeavesTheBox) {
    run([] {
        TestDisplay d(12, 20, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AA");
        gfx_obj_set_size(l, 8, 8);
        gfx_label_set_long_mode(l, GfxLabelLongModeClip);
        d.refresh();
        EXPECT_EQ(d.px(1, 4), 255u);
        for (GfxCoord y = 8; y < 20; y++) {
            for (GfxCoord x = 0; x < 12; x++) {
                ASSERT_EQ(d.px(x, y), 0u) << x << "," << y; // the wrapped second line is cut off
            }
        }
    });
}

TEST(GfxLabel, Scroll_MovesTheSingleLineBackAndForthOverTheDuration) {
    run([] {
        TestDisplay d(12, 10, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AAAA"); // 20 pixels in a 10-pixel box
        gfx_obj_set_size(l, 10, 8);
        gfx_label_set_scroll_duration(l, 1000);
        gfx_label_set_long_mode(l, GfxLabelLongModeScroll);
        d.refresh();
        EXPECT_EQ(d.px(1, 4), 255u);
        gfx_test::g_tick = 1000; // the far end: moved left by 10
        (void)gfx_timer_handler();
        d.refresh();
        EXPECT_EQ(d.px(1, 4), 255u); // the third 'A' now starts at pixel 0 + 1
        EXPECT_EQ(d.px(0, 4), 0u);
        gfx_test::g_tick = 1500; // half-way back: moved left by 5
        (void)gfx_timer_handler();
        EXPECT_EQ(d.px(1, 4), 255u);
        EXPECT_EQ(d.px(6, 4), 255u);
        // Text that fits does not move.
        gfx_label_set_text(l, "A");
        gfx_test::g_tick = 2000;
        (void)gfx_timer_handler();
        EXPECT_EQ(gfx_anim_count_running(), 0u);
    });
}

TEST(GfxLabel, ScrollCircular_RunsTheTextRoundWithAThreeSpaceGap) {
    run([] {
        TestDisplay d(12, 10, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* l = text_label(d.screen(), "AAA"); // 15 pixels; period 15 + 3 spaces of 2 = 21
        gfx_obj_set_size(l, 12, 8);
        gfx_label_set_scroll_duration(l, 2100);
        gfx_label_set_long_mode(l, GfxLabelLongModeScrollCircular);
        d.refresh();
        gfx_test::g_tick = 1102; // moved left by 11: the third 'A' at 0, the copy's first at 11
        (void)gfx_timer_handler();
        EXPECT_EQ(rows(d, 12, 5, 5), "###........#\n");
    });
}

TEST(GfxLabel, Recolor_DrawsCommandRunsInTheirColourAndSkipsTheCommands) {
    run([] {
        TestDisplay d(20, 8, GfxColorFormatRgb888);
        GfxObj* l = text_label(d.screen(), "#FF0000 A# A");
        gfx_label_set_recolor(l, true);
        EXPECT_EQ(gfx_obj_get_width(l), 5 + 2 + 5);
        d.refresh();
        EXPECT_EQ(d.px(1, 4), 0xFF0000u);
        EXPECT_EQ(d.px(8, 4), 0xFFFFFFu);
        EXPECT_EQ(gfx_text_get_width("#FF0000 A# A", &kTinyFont, true), 12);
        // Without commands the '#' and hex digits are text (this font has no glyphs for them).
        EXPECT_EQ(gfx_text_get_width("#FF0000 A# A", &kTinyFont, false), 2 + 5 + 2 + 5);
    });
}

TEST(GfxLabel, TextAlignAndInheritedTextStyle) {
    run([] {
        TestDisplay d(20, 8, GfxColorFormatL8);
        gfx_test::black_screen(d);
        gfx_obj_set_style_text_font(d.screen(), &kTinyFont, 0);
        gfx_obj_set_style_text_color(d.screen(), gfx_color_hex(0x808080), 0);
        GfxObj* l = gfx_label_create(d.screen());
        gfx_label_set_text(l, "A");
        gfx_obj_set_width(l, 20);
        gfx_obj_set_style_text_align(l, GfxTextAlignRight, 0);
        d.refresh();
        EXPECT_EQ(d.px(16, 4), 0x80u); // box at 20 - 5 + 1
        EXPECT_EQ(d.px(15, 4), 0u);
        gfx_obj_set_style_text_color(d.screen(), gfx_color_white(), 0); // reaches the label
        d.refresh();
        EXPECT_EQ(d.px(16, 4), 0xFFu);
    });
}

} // namespace

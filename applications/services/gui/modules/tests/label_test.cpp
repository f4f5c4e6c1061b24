// SPDX-License-Identifier: Apache-2.0
// The label view: text, the theme's font sizes, the inner label following the widget's size, the scroll
// duration for a rate, and misuse.

#include "gui_test_fixture.h"
#include "label.h"

#include "lvgl_addons/fonts.h"

#include "graphics/label.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace gui_test {
namespace {

// Changing the caller's buffer after the set leaves the label unchanged, so the label keeps its
// own copy; the format form writes the formatted result.
TEST(LabelTest, TextAndFormat_AreCopied) {
    run_with_gui([](Rig& rig) {
        Label* label = label_alloc(rig.front_screen());
        char text[8] = "Busy";
        label_set_text(label, text);
        text[0] = 'X';
        EXPECT_STREQ(label_get_text(label), "Busy");
        label_set_text_fmt(label, "%d min", 45);
        EXPECT_STREQ(label_get_text(label), "45 min");
    });
}

// Each display maps the three sizes to its own fonts: the front's Normal is the same font as the
// back's Small.
TEST(LabelTest, FontSizes_AreTheThemesPerDisplay) {
    run_with_gui([](Rig& rig) {
        struct Case {
            Widget* parent;
            LabelFontSize size;
            const GfxFont* font;
        };
        const Case cases[] = {
            {rig.front_screen(), LabelFontSizeSmall, &lv_font_tiny_6},
            {rig.front_screen(), LabelFontSizeNormal, &lv_font_tiny5_8},
            {rig.front_screen(), LabelFontSizeLarge, &lv_font_ark_numerals_regular_10},
            {rig.back_screen(), LabelFontSizeSmall, &lv_font_tiny5_8},
            {rig.back_screen(), LabelFontSizeNormal, &lv_font_ark_regular_10},
            {rig.back_screen(), LabelFontSizeLarge, &lv_font_ark_regular_20},
        };
        for (const Case& c : cases) {
            Label* label = label_alloc(c.parent);
            label_set_text_font_size(label, c.size);
            EXPECT_EQ(gfx_obj_get_style_text_font(label->label), c.font) << int(c.size);
        }
    });
}

// By default the widget is as wide as its text. With a fixed width of 30 px and wrap mode the text
// breaks onto more lines, so the height grows past one line of the back display's normal font
// while still matching the inner label. Going back to content width restores the text width, and a
// fixed 100×40 size passes to the inner label.
TEST(LabelTest, InnerLabel_FollowsContentOrFixedSizeOfTheWidget) {
    run_with_gui([](Rig& rig) {
        Label* label = label_alloc(rig.back_screen());
        label_set_text(label, "Hello there");
        Widget* base = label_get_base(label);
        const GfxCoord text_width = gfx_label_get_text_width(label->label);
        EXPECT_EQ(widget_get_width(base), text_width) << "content × content by default";
        EXPECT_EQ(gfx_obj_get_width(label->label), text_width);

        // A fixed width: the inner label fills it and wraps; the height still follows the text.
        widget_set_width(base, 30);
        label_set_long_content_mode(label, LabelLongContentModeWrap, 0);
        EXPECT_EQ(gfx_obj_get_width(label->label), 30);
        EXPECT_EQ(widget_get_height(base), gfx_obj_get_height(label->label));
        EXPECT_GT(widget_get_height(base), lv_font_ark_regular_10.line_height);

        widget_set_width_content(base);
        EXPECT_EQ(widget_get_width(base), text_width);
        widget_set_size(base, 100, 40);
        EXPECT_EQ(gfx_obj_get_width(label->label), 100);
        EXPECT_EQ(gfx_obj_get_height(label->label), 40);
    });
}

// label_set_font resolves the font through gui_font_to_lvgl and also records the GuiFont in
// label->font.
TEST(LabelTest, Font_IsTheSystemFontOfThatNumber) {
    run_with_gui([](Rig& rig) {
        Label* label = label_alloc(rig.back_screen());
        for (GuiFont font : {GuiFontBf4x5, GuiFontBf7x10, GuiFontTiny5_8}) {
            label_set_font(label, font);
            EXPECT_EQ(gfx_obj_get_style_text_font(label->label), gui_font_to_lvgl(font));
            EXPECT_EQ(label->font, font);
        }
        EXPECT_EQ(gui_font_to_lvgl(GuiFontBf7x10), &lv_font_bf_7x10);
    });
}

// The distance is the text width plus three spaces; the duration is that distance * 60000 / rate
// in milliseconds. At a rate of 600 that is 100 ms per pixel. At 7 the division is an integer one
// and truncates.
TEST(LabelTest, ScrollDuration_TextAndThreeSpacesAtTheRate) {
    run_with_gui([](Rig& rig) {
        Label* label = label_alloc(rig.back_screen());
        label_set_text(label, "Do not disturb");
        const GfxCoord width = gfx_label_get_text_width(label->label);
        const GfxCoord space = gfx_text_get_width(" ", &lv_font_ark_regular_10, false);
        ASSERT_GT(space, 0);
        EXPECT_EQ(label_calculate_scroll_duration(label, 600),
                  static_cast<uint32_t>((width + 3 * space) * 100));
        EXPECT_EQ(label_calculate_scroll_duration(label, 7),
                  static_cast<uint32_t>((width + 3 * space) * 60000 / 7));
    });
}

// For 0x80FF4000, the alpha 0x80 becomes the text opacity, while red 0xFF and green 0x40 become
// the text colour.
TEST(LabelTest, ColourAlignAndSpacing_ReachTheText) {
    run_with_gui([](Rig& rig) {
        Label* label = label_alloc(rig.front_screen());
        Color color = {};
        color.value = 0x80FF4000u;
        label_set_text_color(label, color);
        label_set_text_align(label, TextAlignCenter);
        label_set_line_spacing(label, 2);
        const GfxStyleValues* style = gfx_obj_get_style(label->label);
        EXPECT_EQ(style->text_color.red, 0xFF);
        EXPECT_EQ(style->text_color.green, 0x40);
        EXPECT_EQ(style->text_opa, 0x80);
        EXPECT_EQ(style->text_align, GfxTextAlignCenter);
        EXPECT_EQ(style->text_line_space, 2);
    });
}

// Each case allocates a fresh label in its own death-test child. The enumeration values used lie
// just past their valid ranges.
TEST(LabelDeathTest, Misuse_IsFatalWithItsMessage) {
    struct Case {
        const char* name;
        void (*call)(Label* label);
        const char* message;
    };
    const Case cases[] = {
        {"RateZero", [](Label* label) { (void)label_calculate_scroll_duration(label, 0); },
         "Label: scroll rate of 0"},
        {"FontSize", [](Label* label) { label_set_text_font_size(label, static_cast<LabelFontSize>(3)); },
         "Label: font size out of range"},
        {"Font", [](Label* label) { label_set_font(label, GuiFontMax); }, "Label: font out of range"},
        {"Align", [](Label* label) { label_set_text_align(label, static_cast<TextAlign>(4)); },
         "Label: alignment out of range"},
        {"LongMode",
         [](Label* label) { label_set_long_content_mode(label, static_cast<LabelLongContentMode>(5), 0); },
         "Label: long content mode out of range"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(run_with_gui([&](Rig& rig) { c.call(label_alloc(rig.back_screen())); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), c.message)
            << c.name;
    }
}

} // namespace
} // namespace gui_test

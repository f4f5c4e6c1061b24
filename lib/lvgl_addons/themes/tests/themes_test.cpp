// SPDX-License-Identifier: Apache-2.0
// The two themes: what each gives the screen, text in its states, scrollbars, bars and the title card.

#include "lvgl_addons/fonts.h"
#include "lvgl_addons/themes.h"

#include "graphics/graphics.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

uint32_t tick() {
    return 0;
}

// Runs `body` with a 72 × 16 RGB888 display themed front and a 160 × 80 L8 display themed back.
void with_displays(const std::function<void(GfxDisplay* front, GfxDisplay* back)>& body) {
    host_test::run_device([&] {
        gfx_init(tick);
        gfx_lock();
        GfxDisplay* front = gfx_display_create(72, 16, GfxColorFormatRgb888);
        GfxDisplay* back = gfx_display_create(160, 80, GfxColorFormatL8);
        gfx_display_set_theme(front, theme_front_get());
        gfx_display_set_theme(back, theme_back_get());
        body(front, back);
        gfx_unlock();
        gfx_deinit();
    });
}

uint32_t hex(GfxColor c) {
    return gfx_color_to_hex(c);
}

// A class with the title card's name, standing in for the widget that owns it.
const GfxObjClass kTitleCardClass = {.base_class = &gfx_obj_class, .name = "widget-anim-title-card"};

TEST(ThemesTest, ScreenAndText_PerDisplay) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        struct Expect {
            GfxDisplay* display;
            uint32_t text;
            const GfxFont* font;
            GfxCoord scrollbar_width;
        };
        for (const Expect& e : {Expect{front, 0x666666, &lv_font_tiny5_8, 0},
                                Expect{back, 0xAAAAAA, &lv_font_ark_regular_10, 3}}) {
            GfxObj* screen = gfx_display_get_screen_active(e.display);
            EXPECT_EQ(hex(gfx_obj_get_style_bg_color(screen)), 0u);
            EXPECT_EQ(gfx_obj_get_style_bg_opa(screen), GFX_OPA_COVER);
            EXPECT_EQ(gfx_obj_get_style_bg_opa(gfx_display_get_layer_top(e.display)), GFX_OPA_TRANSP)
                << "only the screen is opaque";

            GfxObj* row = gfx_obj_create(screen);
            GfxObj* label = gfx_label_create(row);
            EXPECT_EQ(hex(gfx_obj_get_style_text_color(label)), e.text);
            EXPECT_EQ(gfx_obj_get_style_text_font(label), e.font);
            EXPECT_EQ(gfx_obj_get_style(label)->scrollbar_width, e.scrollbar_width);
            EXPECT_EQ(hex(gfx_obj_get_style(label)->scrollbar_color), 0xFFFFFFu);
            gfx_obj_add_state(row, GfxStateFocused);
            EXPECT_EQ(hex(gfx_obj_get_style_text_color(label)), 0xFFFFFFu) << "a focused row's text is white";
        }

        GfxObj* front_label = gfx_label_create(gfx_display_get_screen_active(front));
        gfx_obj_add_state(front_label, GfxStateDisabled);
        EXPECT_EQ(gfx_obj_get_style(front_label)->text_opa, 127);
        EXPECT_EQ(gfx_obj_get_style(front_label)->image_opa, 127);
        GfxObj* back_label = gfx_label_create(gfx_display_get_screen_active(back));
        gfx_obj_add_state(back_label, GfxStateDisabled);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(back_label)), 0x444444u);
        EXPECT_EQ(gfx_obj_get_style(back_label)->text_opa, 255);
    });
}

TEST(ThemesTest, Bar_TrackAndFill) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxStyleValues fill;
        GfxObj* f = gfx_bar_create(gfx_display_get_screen_active(front));
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(f)), 0x333333u);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(f), GFX_OPA_COVER);
        gfx_obj_resolve_style(f, GfxPartIndicator, &fill);
        EXPECT_EQ(hex(fill.bg_color), 0x104224u);
        EXPECT_EQ(hex(fill.bg_grad_color), 0x16A34Au);
        EXPECT_EQ(fill.bg_grad_dir, GfxGradDirHor);

        GfxObj* b = gfx_bar_create(gfx_display_get_screen_active(back));
        EXPECT_EQ(gfx_obj_get_style_bg_opa(b), 51);
        EXPECT_EQ(gfx_obj_get_style(b)->radius, 3);
        gfx_obj_resolve_style(b, GfxPartIndicator, &fill);
        EXPECT_EQ(hex(fill.bg_color), 0xFFFFFFu);
        EXPECT_EQ(fill.bg_opa, GFX_OPA_COVER);
        EXPECT_EQ(fill.radius, 3);
        EXPECT_EQ(fill.bg_grad_dir, GfxGradDirNone);
    });
}

TEST(ThemesTest, TitleCard_GapFontAndLabelShift) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        struct Expect {
            GfxDisplay* display;
            GfxCoord gap;
            const GfxFont* font;
            GfxCoord shift;
        };
        for (const Expect& e :
             {Expect{front, 2, &lv_font_ark_regular_10, 0}, Expect{back, 6, &lv_font_ark_regular_20, 2}}) {
            GfxObj* card = gfx_obj_class_create(&kTitleCardClass, gfx_display_get_screen_active(e.display));
            GfxObj* title = gfx_label_create(card);
            EXPECT_EQ(gfx_obj_get_style(card)->pad_column, e.gap);
            EXPECT_EQ(gfx_obj_get_style_text_font(title), e.font);
            EXPECT_EQ(gfx_obj_get_style_translate_y(title), e.shift);
        }
    });
}

TEST(ThemesTest, Fonts_SmallNormalLargeAndNumeral) {
    struct Expect {
        GfxTheme* theme;
        const GfxFont* small;
        const GfxFont* normal;
        const GfxFont* large;
        const GfxFont* numeral;
    };
    for (const Expect& e : {Expect{theme_front_get(), &lv_font_tiny_6, &lv_font_tiny5_8,
                                   &lv_font_ark_numerals_regular_10, &lv_font_ark_numerals_regular_10},
                            Expect{theme_back_get(), &lv_font_tiny5_8, &lv_font_ark_regular_10,
                                   &lv_font_ark_regular_20, nullptr}}) {
        EXPECT_EQ(theme_get_font(e.theme, ThemeFontSizeSmall), e.small);
        EXPECT_EQ(theme_get_font(e.theme, ThemeFontSizeNormal), e.normal);
        EXPECT_EQ(theme_get_font(e.theme, ThemeFontSizeLarge), e.large);
        EXPECT_EQ(theme_get_small_font(e.theme), e.small);
        EXPECT_EQ(theme_get_normal_font(e.theme), e.normal);
        EXPECT_EQ(theme_get_large_font(e.theme), e.large);
        EXPECT_EQ(theme_get_numeral_font(e.theme), e.numeral);
    }
}

TEST(ThemesTestDeath, FontSizeOutOfRange_IsFatal) {
    EXPECT_EXIT(
        host_test::run_device([] { (void)theme_get_font(theme_front_get(), static_cast<ThemeFontSize>(3)); }),
        testing::ExitedWithCode(host::kCrashExitStatus), "Theme: font size out of range");
}

} // namespace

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

// A tick source frozen at 0, so graphics time never advances during these tests.
uint32_t tick() {
    return 0;
}

// Runs `body` with a 72 × 16 RGB888 display themed front and a 160 × 80 L8 display themed back.
void with_displays(const std::function<void(GfxDisplay* front, GfxDisplay* back)>& body) {
    // Both displays are created first and only then themed; the body runs while holding the
    // graphics lock, which is released before gfx_deinit.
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

// Turns a colour back into 0xRRGGBB, so expectations can be written as the hex values the theme
// table uses.
uint32_t hex(GfxColor c) {
    return gfx_color_to_hex(c);
}

// A class with the title card's name, standing in for the widget that owns it.
const GfxObjClass kTitleCardClass = {.base_class = &gfx_obj_class, .name = "widget-anim-title-card"};

// Checks, per display, that the active screen is opaque black while the top layer stays
// transparent. It also checks that a label two levels down inherits the theme's text colour and
// font from the root. Focusing the row, not the label, turns the label white because the row's
// focused text colour is inherited.
TEST(ThemesTest, ScreenAndText_PerDisplay) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        struct Expect {
            GfxDisplay* display;
            uint32_t text;
            const GfxFont* font;
            GfxCoord scrollbar_width;
        };
        // Front: 0x666666, tiny5_8, hidden scrollbar (width 0). Back: 0xAAAAAA, ark_regular_10,
        // scrollbar width 3. Both scrollbars are white.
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

        // Disabled looks differ: the front dims text and images to opacity 127, while the back
        // keeps full opacity and switches to text colour 0x444444.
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

// A bar's track is its main part and its fill is the indicator part, read here with
// gfx_obj_resolve_style. The front fill is a horizontal gradient from 0x104224 to 0x16A34A; the
// back fill is plain opaque white with radius 3 over a white track at opacity 51.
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

// The title card carries the column gap and the font, and its label inherits the font. Only the
// back shifts the label down: 2 px, versus 0 on the front, where no translate is set at all.
TEST(ThemesTest, TitleCard_GapFontAndLabelShift) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        struct Expect {
            GfxDisplay* display;
            GfxCoord gap;
            const GfxFont* font;
            GfxCoord shift;
        };
        // Front: gap 2, ark_regular_10, shift 0. Back: gap 6, ark_regular_20, shift 2.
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

// Needs no display, because the getters read the constant theme tables. theme_get_font with each
// size must agree with the matching named getter. The back has no numeral font, so it returns
// null.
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

// Size 3 is one past ThemeFontSizeLarge; the range check must end the device run with the crash
// exit status and this message.
TEST(ThemesTestDeath, FontSizeOutOfRange_IsFatal) {
    EXPECT_EXIT(
        host_test::run_device([] { (void)theme_get_font(theme_front_get(), static_cast<ThemeFontSize>(3)); }),
        testing::ExitedWithCode(host::kCrashExitStatus), "Theme: font size out of range");
}

} // namespace

namespace {

// Stand-ins with the names of the view classes (the views themselves live above the themes).
const GfxObjClass kMenuClass = {.base_class = &gfx_obj_class, .name = "widget-menu"};
const GfxObjClass kMenuItemClass = {.base_class = &gfx_obj_class, .name = "widget-menu-item"};
const GfxObjClass kSubmenuClass = {.base_class = &gfx_obj_class, .name = "widget-submenu"};
const GfxObjClass kSubmenuItemClass = {.base_class = &gfx_obj_class, .name = "widget-submenu-item"};
const GfxObjClass kEditorClass = {.base_class = &gfx_obj_class, .name = "widget-var-item-editor"};
const GfxObjClass kQrClass = {.base_class = &gfx_obj_class, .name = "widget-qr-code"};
const GfxObjClass kProgressClass = {.base_class = &gfx_obj_class, .name = "widget-progress-bar"};
const GfxObjClass kStillTitleCardClass = {.base_class = &gfx_obj_class, .name = "widget-title-card"};
const GfxObjClass kTimerCardClass = {.base_class = &gfx_obj_class, .name = "widget-timer-card"};
// A widget deriving from a styled class under a name of its own is styled as its base.
const GfxObjClass kMyTimerCardClass = {.base_class = &kTimerCardClass, .name = "my-timer-card"};
const GfxObjClass kTimerLabelClass = {.base_class = &gfx_obj_class, .name = "widget-timer-label"};
const GfxObjClass kStatusViewClass = {.base_class = &gfx_obj_class, .name = "widget-status-view"};
const GfxObjClass kStatusHeaderClass = {.base_class = &gfx_label_class, .name = "widget-status-view-header"};
const GfxObjClass kStatusTextClass = {.base_class = &gfx_label_class, .name = "widget-status-view-text"};
const GfxObjClass kSliderViewClass = {.base_class = &gfx_obj_class, .name = "widget-slider-view"};
const GfxObjClass kSliderTextClass = {.base_class = &gfx_obj_class, .name = "widget-slider-view-text"};

GfxObj* create(const GfxObjClass* cls, GfxObj* parent) {
    return gfx_obj_class_create(cls, parent);
}

// On the back, the menu is padded 2/2/8/2 (left, top, right, row). Its rows get padding 3/3/2/1
// and radius 4, and stay transparent until focused. Icons are recoloured fully to 0xAAAAAA with a
// right margin of 6.
TEST(ThemesViewsTest, MenuRows_InvertedOnTheBackOnly) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxObj* menu = create(&kMenuClass, gfx_display_get_screen_active(back));
        GfxObj* row = create(&kMenuItemClass, menu);
        GfxObj* icon = gfx_image_create(row);
        GfxObj* label = gfx_label_create(row);
        GfxObj* arrow = gfx_label_create(row);
        const GfxStyleValues* m = gfx_obj_get_style(menu);
        EXPECT_EQ((std::vector<GfxCoord>{m->pad_left, m->pad_top, m->pad_right, m->pad_row}),
                  (std::vector<GfxCoord>{2, 2, 8, 2}));
        const GfxStyleValues* r = gfx_obj_get_style(row);
        EXPECT_EQ((std::vector<GfxCoord>{r->pad_left, r->pad_right, r->pad_top, r->pad_bottom, r->radius}),
                  (std::vector<GfxCoord>{3, 3, 2, 1, 4}));
        EXPECT_EQ(r->bg_opa, GFX_OPA_TRANSP);
        EXPECT_EQ(hex(gfx_obj_get_style(icon)->image_recolor), 0xAAAAAAu);
        EXPECT_EQ(gfx_obj_get_style(icon)->image_recolor_opa, GFX_OPA_COVER);
        EXPECT_EQ(gfx_obj_get_style(icon)->margin_right, 6);

        // Focusing the row inverts it on the back: white and opaque, with black text inherited by
        // the label. The focused arrow and icon are black too, overriding the usual white focused
        // text.
        gfx_obj_add_state(row, GfxStateFocused);
        gfx_obj_add_state(icon, GfxStateFocused);
        gfx_obj_add_state(arrow, GfxStateFocused);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(row)), 0xFFFFFFu);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(row), GFX_OPA_COVER);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(label)), 0u) << "the row's text turns black";
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(arrow)), 0u) << "a focused part is black, not white";
        EXPECT_EQ(hex(gfx_obj_get_style(icon)->image_recolor), 0u);

        // On the front, the menu snaps its rows to the centre vertically. A focused row stays
        // transparent and its focused arrow keeps the plain white focused text.
        GfxObj* front_menu = create(&kMenuClass, gfx_display_get_screen_active(front));
        EXPECT_EQ(front_menu->scroll_snap_y, GfxScrollSnapCenter);
        GfxObj* front_row = create(&kMenuItemClass, front_menu);
        GfxObj* front_arrow = gfx_label_create(front_row);
        gfx_obj_add_state(front_row, GfxStateFocused);
        gfx_obj_add_state(front_arrow, GfxStateFocused);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(front_row), GFX_OPA_TRANSP);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(front_arrow)), 0xFFFFFFu);
    });
}

// Front sub-menu rows are 1 px apart and the cursor label is padded 2 left, 1 right. On the back,
// the first label in a row has zero width even with a glyph set and a right margin of -3. The
// second label keeps margin 0, and the row is styled like a menu row (radius 4).
TEST(ThemesViewsTest, SubmenuCursor_PaddedOnTheFrontFoldedAwayOnTheBack) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxObj* front_menu = create(&kSubmenuClass, gfx_display_get_screen_active(front));
        GfxObj* front_cursor = gfx_label_create(create(&kSubmenuItemClass, front_menu));
        EXPECT_EQ(gfx_obj_get_style(front_menu)->pad_row, 1);
        EXPECT_EQ(gfx_obj_get_style(front_cursor)->pad_left, 2);
        EXPECT_EQ(gfx_obj_get_style(front_cursor)->pad_right, 1);

        GfxObj* back_row =
            create(&kSubmenuItemClass, create(&kSubmenuClass, gfx_display_get_screen_active(back)));
        GfxObj* back_cursor = gfx_label_create(back_row);
        GfxObj* back_label = gfx_label_create(back_row);
        gfx_label_set_text(back_cursor, "\u25B9");
        EXPECT_EQ(gfx_obj_get_width(back_cursor), 0);
        EXPECT_EQ(gfx_obj_get_style(back_cursor)->margin_right, -3);
        EXPECT_EQ(gfx_obj_get_style(back_label)->margin_right, 0);
        EXPECT_EQ(gfx_obj_get_style(back_row)->radius, 4) << "sub-menu rows are menu rows on the back";
    });
}

// Front editor: gap 2, value text in the inherited 0x666666, turning white while the editor is in
// the edited state.
TEST(ThemesViewsTest, ValueEditor_GapAndEditedLook) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxObj* f = create(&kEditorClass, gfx_display_get_screen_active(front));
        GfxObj* f_value = gfx_label_create(f);
        EXPECT_EQ(gfx_obj_get_style(f)->pad_column, 2);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(f_value)), 0x666666u);
        gfx_obj_add_state(f, GfxStateEdited);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(f_value)), 0xFFFFFFu);

        // Back editor: gap 4 and negative margins -3/-3/-2/-1 (left, right, top, bottom),
        // transparent until edited. Once edited it becomes opaque white with black value text.
        GfxObj* b = create(&kEditorClass, gfx_display_get_screen_active(back));
        GfxObj* b_value = gfx_label_create(b);
        const GfxStyleValues* s = gfx_obj_get_style(b);
        EXPECT_EQ((std::vector<GfxCoord>{s->pad_column, s->margin_left, s->margin_right, s->margin_top,
                                         s->margin_bottom}),
                  (std::vector<GfxCoord>{4, -3, -3, -2, -1}));
        EXPECT_EQ(s->bg_opa, GFX_OPA_TRANSP);
        gfx_obj_add_state(b, GfxStateEdited);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(b), GFX_OPA_COVER);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(b)), 0xFFFFFFu);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(b_value)), 0u);
    });
}

// On the back, the QR card is an opaque white card with radius 4 and top padding 4; on the front
// it stays transparent.
TEST(ThemesViewsTest, Cards_QrTimerAndStillTitle) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxObj* qr = create(&kQrClass, gfx_display_get_screen_active(back));
        EXPECT_EQ(gfx_obj_get_style_bg_opa(qr), GFX_OPA_COVER);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(qr)), 0xFFFFFFu);
        EXPECT_EQ(gfx_obj_get_style(qr)->radius, 4);
        EXPECT_EQ(gfx_obj_get_style(qr)->pad_top, 4);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(create(&kQrClass, gfx_display_get_screen_active(front))),
                  GFX_OPA_TRANSP);

        // The class derived from the timer card under its own name still gets the timer card's
        // back look. That look is white, radius 4, row gap 8, padding 4/4 and shifted down 2, and
        // on the front it stays transparent.
        GfxObj* card = create(&kMyTimerCardClass, gfx_display_get_screen_active(back));
        const GfxStyleValues* c = gfx_obj_get_style(card);
        EXPECT_EQ(hex(c->bg_color), 0xFFFFFFu);
        EXPECT_EQ((std::vector<GfxCoord>{c->radius, c->pad_row, c->pad_top, c->pad_bottom, c->translate_y}),
                  (std::vector<GfxCoord>{4, 8, 4, 4, 2}));
        EXPECT_EQ(gfx_obj_get_style_bg_opa(create(&kMyTimerCardClass, gfx_display_get_screen_active(front))),
                  GFX_OPA_TRANSP);

        // Front timer label: row gap 1, with its digit label white even without focus.
        GfxObj* timer_label = create(&kTimerLabelClass, gfx_display_get_screen_active(front));
        GfxObj* digits = gfx_label_create(timer_label);
        EXPECT_EQ(gfx_obj_get_style(timer_label)->pad_row, 1);
        EXPECT_EQ(hex(gfx_obj_get_style_text_color(digits)), 0xFFFFFFu);

        // The still title card is styled exactly like the animated one: gap 6, ark_regular_20 and
        // a 2 px label shift on the back.
        GfxObj* title_card = create(&kStillTitleCardClass, gfx_display_get_screen_active(back));
        GfxObj* title = gfx_label_create(title_card);
        EXPECT_EQ(gfx_obj_get_style(title_card)->pad_column, 6);
        EXPECT_EQ(gfx_obj_get_style_text_font(title), &lv_font_ark_regular_20);
        EXPECT_EQ(gfx_obj_get_style_translate_y(title), 2);
    });
}

// Here the fill is a plain child object rather than a bar's indicator part. It still gets the bar
// colours: on the front, an opaque 0x333333 track with the horizontal gradient fill. On the back,
// a track at opacity 51 with radius 3 and an opaque white fill with radius 3.
TEST(ThemesViewsTest, ProgressBar_TrackAndFillPerDisplay) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        GfxObj* f = create(&kProgressClass, gfx_display_get_screen_active(front));
        GfxObj* f_fill = gfx_obj_create(f);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(f)), 0x333333u);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(f), GFX_OPA_COVER);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(f_fill)), 0x104224u);
        EXPECT_EQ(hex(gfx_obj_get_style(f_fill)->bg_grad_color), 0x16A34Au);
        EXPECT_EQ(gfx_obj_get_style(f_fill)->bg_grad_dir, GfxGradDirHor);

        GfxObj* b = create(&kProgressClass, gfx_display_get_screen_active(back));
        GfxObj* b_fill = gfx_obj_create(b);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(b), 51);
        EXPECT_EQ(gfx_obj_get_style(b)->radius, 3);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(b_fill)), 0xFFFFFFu);
        EXPECT_EQ(gfx_obj_get_style_bg_opa(b_fill), GFX_OPA_COVER);
        EXPECT_EQ(gfx_obj_get_style(b_fill)->radius, 3);
    });
}

// All three parts of a status view share one alignment per display. The front lays them out in a
// row (left-middle, header and text at x 10). The back stacks them about the centre (icon y -15,
// header y 2, text y 15).
TEST(ThemesViewsTest, StatusAndSliderViews_PlaceTheirParts) {
    with_displays([](GfxDisplay* front, GfxDisplay* back) {
        struct Expect {
            GfxDisplay* display;
            GfxAlign align;
            GfxCoord icon_x, icon_y, header_x, header_y, text_x, text_y;
            uint32_t text_color;
        };
        for (const Expect& e : {Expect{front, GfxAlignLeftMid, 0, 0, 10, 0, 10, 0, 0x666666},
                                Expect{back, GfxAlignCenter, 0, -15, 0, 2, 0, 15, 0xAAAAAA}}) {
            GfxObj* view = create(&kStatusViewClass, gfx_display_get_screen_active(e.display));
            GfxObj* icon = gfx_image_create(view);
            GfxObj* header = create(&kStatusHeaderClass, view);
            GfxObj* text = create(&kStatusTextClass, view);
            for (GfxObj* part : {icon, header, text}) {
                EXPECT_EQ(gfx_obj_get_align(part), e.align);
            }
            EXPECT_EQ(
                (std::vector<GfxCoord>{icon->x, icon->y, header->x, header->y, text->x, text->y}),
                (std::vector<GfxCoord>{e.icon_x, e.icon_y, e.header_x, e.header_y, e.text_x, e.text_y}));
            // The header is white on both displays, while the body text keeps the display's normal
            // colour.
            EXPECT_EQ(hex(gfx_obj_get_style_text_color(header)), 0xFFFFFFu);
            EXPECT_EQ(hex(gfx_obj_get_style_text_color(text)), e.text_color);
        }

        // Front slider view: top padding 1. The image is left-middle at (1, -1) and the text
        // right-middle at x -1, with gap 3 and ark_regular_10.
        GfxObj* f = create(&kSliderViewClass, gfx_display_get_screen_active(front));
        GfxObj* f_image = gfx_image_create(f);
        GfxObj* f_text = create(&kSliderTextClass, f);
        EXPECT_EQ(gfx_obj_get_style(f)->pad_top, 1);
        EXPECT_EQ(gfx_obj_get_align(f_image), GfxAlignLeftMid);
        EXPECT_EQ((std::vector<GfxCoord>{f_image->x, f_image->y}), (std::vector<GfxCoord>{1, -1}));
        EXPECT_EQ(gfx_obj_get_align(f_text), GfxAlignRightMid);
        EXPECT_EQ(f_text->x, -1);
        EXPECT_EQ(gfx_obj_get_style(f_text)->pad_column, 3);
        EXPECT_EQ(gfx_obj_get_style_text_font(f_text), &lv_font_ark_regular_10);

        // Back slider view: a reversed column with row gap 6 and right margin 4. Its bar is 12
        // high, 0x444444, radius 4, with top margin -2.
        GfxObj* b = create(&kSliderViewClass, gfx_display_get_screen_active(back));
        GfxObj* b_bar = gfx_bar_create(b);
        EXPECT_EQ(b->flex_flow, GfxFlexFlowColumnReverse);
        EXPECT_EQ(gfx_obj_get_style(b)->pad_row, 6);
        EXPECT_EQ(gfx_obj_get_style(b)->margin_right, 4);
        EXPECT_EQ(gfx_obj_get_height_setting(b_bar), 12);
        EXPECT_EQ(hex(gfx_obj_get_style_bg_color(b_bar)), 0x444444u);
        EXPECT_EQ(gfx_obj_get_style(b_bar)->margin_top, -2);
        EXPECT_EQ(gfx_obj_get_style(b_bar)->radius, 4);
    });
}

} // namespace

const GfxObjClass kBatteryIndicatorClass = {.base_class = &gfx_obj_class,
                                            .name = "widget-battery-status-indicator"};

// Back only. The indicator is a centred column; a bar inside the child outline is padded 2/2/3/2
// (left, right, top, bottom) with a transparent track and an opaque white fill. Its label uses
// tiny5_8 in white with margin_top 1 and pad_left 1.
TEST(ThemesViewsTest, BatteryIndicator_ChargeBarInsideTheOutlineAndSmallWhiteFigure) {
    with_displays([](GfxDisplay*, GfxDisplay* back) {
        GfxObj* indicator = create(&kBatteryIndicatorClass, gfx_display_get_screen_active(back));
        EXPECT_EQ(indicator->flex_flow, GfxFlexFlowColumn);
        EXPECT_EQ(indicator->flex_cross, GfxFlexAlignCenter);
        GfxObj* outline = gfx_obj_create(indicator);
        GfxObj* bar = gfx_bar_create(outline);
        const GfxStyleValues* track = gfx_obj_get_style(bar);
        EXPECT_EQ(track->pad_left, 2);
        EXPECT_EQ(track->pad_right, 2);
        EXPECT_EQ(track->pad_top, 3);
        EXPECT_EQ(track->pad_bottom, 2);
        EXPECT_EQ(track->bg_opa, GFX_OPA_TRANSP);
        GfxStyleValues fill;
        gfx_obj_resolve_style(bar, GfxPartIndicator, &fill);
        EXPECT_EQ(hex(fill.bg_color), 0xFFFFFFu);
        EXPECT_EQ(fill.bg_opa, GFX_OPA_COVER);

        GfxObj* label = gfx_label_create(indicator);
        const GfxStyleValues* text = gfx_obj_get_style(label);
        EXPECT_EQ(text->text_font, &lv_font_tiny5_8);
        EXPECT_EQ(hex(text->text_color), 0xFFFFFFu);
        EXPECT_EQ(text->margin_top, 1);
        EXPECT_EQ(text->pad_left, 1);
        // A bar elsewhere keeps the back theme's look.
        EXPECT_EQ(gfx_obj_get_style(gfx_bar_create(indicator))->bg_opa, 51);
    });
}

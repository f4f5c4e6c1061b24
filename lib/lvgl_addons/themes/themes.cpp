// SPDX-License-Identifier: Apache-2.0
#include "lvgl_addons/themes.h"

#include "themes_i.h"

#include "lvgl_addons/fonts.h"

#include "core/check.h"
#include "graphics/color.h"
#include "graphics/obj.h"
#include "graphics/style.h"

#include <string.h>

namespace {

// Track values go on the bar's main part and fill values on its indicator part.
struct BarStyle {
    GfxColor track_color;
    GfxOpa track_opa;
    GfxCoord radius;
    GfxColor fill_color;
    GfxColor fill_grad_color; // used with fill_gradient
    bool fill_gradient;
};

// The gap and font go on the title card itself; the shift goes on a label created directly inside
// it, and 0 means no translate is set.
struct TitleCardStyle {
    GfxCoord column_gap;
    const GfxFont* font;
    GfxCoord label_shift_y;
};

// One constant table per display. Each GfxTheme's user_data points at its table, and both apply
// and the getters read through that pointer.
struct ThemeValues {
    GfxColor text_color;
    const GfxFont* text_font;
    const GfxFont* small_font;
    const GfxFont* large_font;
    const GfxFont* numeral_font;
    bool disabled_by_opacity; // front: text and images at 127; back: a darker text colour
    // Read only when disabled_by_opacity is false.
    GfxColor disabled_text_color;
    GfxCoord scrollbar_width;
    BarStyle bar;
    TitleCardStyle title_card;
};

constexpr GfxOpa kDisabledOpa = 127;
// Part and state combined, so these values take effect only while the object is in that state.
constexpr GfxStyleSelector kFocused = static_cast<GfxStyleSelector>(GfxPartMain) | GfxStateFocused;
constexpr GfxStyleSelector kDisabled = static_cast<GfxStyleSelector>(GfxPartMain) | GfxStateDisabled;
constexpr GfxColor kWhite = {0xFF, 0xFF, 0xFF};

// GfxColor is blue, green, red.
constexpr GfxColor hex(uint32_t rgb) {
    // Example: hex(0x104224) gives blue 0x24, green 0x42, red 0x10.
    return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
}

// On the front, large and numeral are the same font, and the bar fill uses a gradient.
const ThemeValues kFront = {
    .text_color = hex(0x666666),
    .text_font = &lv_font_tiny5_8,
    .small_font = &lv_font_tiny_6,
    .large_font = &lv_font_ark_numerals_regular_10,
    .numeral_font = &lv_font_ark_numerals_regular_10,
    .disabled_by_opacity = true,
    .disabled_text_color = {},
    .scrollbar_width = 0,
    .bar = {.track_color = hex(0x333333),
            .track_opa = GFX_OPA_COVER,
            .radius = 0,
            .fill_color = hex(0x104224),
            .fill_grad_color = hex(0x16A34A),
            .fill_gradient = true},
    .title_card = {.column_gap = 2, .font = &lv_font_ark_regular_10, .label_shift_y = 0},
};

// On the back there is no numeral font (null); fill_grad_color is unused because fill_gradient is
// false.
const ThemeValues kBack = {
    .text_color = hex(0xAAAAAA),
    .text_font = &lv_font_ark_regular_10,
    .small_font = &lv_font_tiny5_8,
    .large_font = &lv_font_ark_regular_20,
    .numeral_font = nullptr,
    .disabled_by_opacity = false,
    .disabled_text_color = hex(0x444444),
    .scrollbar_width = 3,
    .bar = {.track_color = kWhite,
            .track_opa = 51,
            .radius = 3,
            .fill_color = kWhite,
            .fill_grad_color = {},
            .fill_gradient = false},
    .title_card = {.column_gap = 6, .font = &lv_font_ark_regular_20, .label_shift_y = 2},
};

// Exact match on the object's class name; null gives false.
bool is_class(const GfxObj* obj, const char* name) {
    return obj != nullptr && strcmp(gfx_obj_get_class_name(obj), name) == 0;
}

// The animated title card and the still one.
bool is_title_card(const GfxObj* obj) {
    // The null test matters because apply passes the parent, which is null for root objects.
    return obj != nullptr &&
           (theme_class_is(obj, "widget-anim-title-card") || theme_class_is(obj, "widget-title-card"));
}

// Only parentless objects reach here. Of these, only the display's active screen is painted opaque
// black, so other roots such as the top layer stay transparent.
void apply_root(const ThemeValues& v, GfxObj* obj) {
    // Text values are inherited: the roots carry the normal text for everything below them.
    gfx_obj_set_style_text_color(obj, v.text_color, GfxPartMain);
    gfx_obj_set_style_text_font(obj, v.text_font, GfxPartMain);
    if (obj == gfx_display_get_screen_active(gfx_obj_get_display(obj))) {
        gfx_obj_set_style_bg_color(obj, gfx_color_black(), GfxPartMain);
        gfx_obj_set_style_bg_opa(obj, GFX_OPA_COVER, GfxPartMain);
    }
}

// The same radius goes on both parts so the fill's corners follow the track's; it is 0 on the
// front and 3 on the back.
void apply_bar(const BarStyle& bar, GfxObj* obj) {
    gfx_obj_set_style_bg_color(obj, bar.track_color, GfxPartMain);
    gfx_obj_set_style_bg_opa(obj, bar.track_opa, GfxPartMain);
    gfx_obj_set_style_radius(obj, bar.radius, GfxPartMain);
    gfx_obj_set_style_bg_color(obj, bar.fill_color, GfxPartIndicator);
    gfx_obj_set_style_bg_opa(obj, GFX_OPA_COVER, GfxPartIndicator);
    gfx_obj_set_style_radius(obj, bar.radius, GfxPartIndicator);
    if (bar.fill_gradient) {
        gfx_obj_set_style_bg_grad_color(obj, bar.fill_grad_color, GfxPartIndicator);
        gfx_obj_set_style_bg_grad_dir(obj, GfxGradDirHor, GfxPartIndicator);
    }
}

// Runs for each new object in this order: root values, then the focused, disabled and scrollbar
// styles every object gets, then at most one of the bar or title-card branches. The view-specific
// styles come last.
void apply(GfxTheme* theme, GfxObj* obj) {
    const ThemeValues& v = *static_cast<const ThemeValues*>(theme->user_data);
    GfxObj* parent = gfx_obj_get_parent(obj);
    if (parent == nullptr) {
        apply_root(v, obj);
    }

    // Set on every object, so a focused parent's white is inherited by children without their own
    // focused colour.
    gfx_obj_set_style_text_color(obj, kWhite, kFocused);
    if (v.disabled_by_opacity) {
        gfx_obj_set_style_text_opa(obj, kDisabledOpa, kDisabled);
        gfx_obj_set_style_image_opa(obj, kDisabledOpa, kDisabled);
    } else {
        gfx_obj_set_style_text_color(obj, v.disabled_text_color, kDisabled);
    }
    gfx_obj_set_style_scrollbar_color(obj, kWhite, GfxPartMain);
    gfx_obj_set_style_scrollbar_width(obj, v.scrollbar_width, GfxPartMain);

    if (is_class(obj, "bar")) {
        apply_bar(v.bar, obj);
    } else if (is_title_card(obj)) {
        gfx_obj_set_style_pad_column(obj, v.title_card.column_gap, GfxPartMain);
        gfx_obj_set_style_text_font(obj, v.title_card.font, GfxPartMain);
    } else if (is_class(obj, "label") && is_title_card(parent) && v.title_card.label_shift_y != 0) {
        gfx_obj_set_style_translate_y(obj, v.title_card.label_shift_y, GfxPartMain);
    }
    // The display is chosen by which table this theme points at, so a third table would be treated
    // as the back.
    theme_apply_views(&v == &kFront ? ThemeDisplayFront : ThemeDisplayBack, obj);
}

// user_data is a non-const pointer; the tables are only read back through const references.
GfxTheme g_front = {.apply_cb = apply, .user_data = const_cast<ThemeValues*>(&kFront)};
GfxTheme g_back = {.apply_cb = apply, .user_data = const_cast<ThemeValues*>(&kBack)};

const ThemeValues& values(const GfxTheme* theme) {
    // Any other theme pointer, null included, fails this check.
    kivo_check(theme == &g_front || theme == &g_back);
    return *static_cast<const ThemeValues*>(theme->user_data);
}

} // namespace

GfxTheme* theme_front_get(void) {
    return &g_front;
}

GfxTheme* theme_back_get(void) {
    return &g_back;
}

const GfxFont* theme_get_font(const GfxTheme* theme, ThemeFontSize size) {
    // The size is checked before the theme is looked up, so a bad size fails with this message
    // whichever theme is passed.
    kivo_check(size <= ThemeFontSizeLarge, "Theme: font size out of range");
    const ThemeValues& v = values(theme);
    // Small maps to small_font, Normal to text_font, and Large to large_font.
    return size == ThemeFontSizeSmall ? v.small_font
                                      : (size == ThemeFontSizeNormal ? v.text_font : v.large_font);
}

const GfxFont* theme_get_large_font(const GfxTheme* theme) {
    return values(theme).large_font;
}

const GfxFont* theme_get_small_font(const GfxTheme* theme) {
    return values(theme).small_font;
}

const GfxFont* theme_get_numeral_font(const GfxTheme* theme) {
    return values(theme).numeral_font;
}

const GfxFont* theme_get_normal_font(const GfxTheme* theme) {
    return values(theme).text_font;
}

GfxColor theme_get_normal_text_color(const GfxTheme* theme) {
    return values(theme).text_color;
}

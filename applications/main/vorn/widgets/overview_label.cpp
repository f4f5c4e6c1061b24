// SPDX-License-Identifier: Apache-2.0
#include "overview_label.h"

#include "widgets_i.h"

#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "graphics/anim.h"
#include "graphics/display.h"
#include "graphics/label.h"

namespace {

// The unlit colour: apply_level mixes both labels of a column toward it, fully at level 0.
constexpr uint32_t kGrey = 0x3F444D;
constexpr uint32_t kFadeMs = 250;
constexpr uint32_t kHoldMs = 750;
// A column's highlight waits this long times its index: column 0 starts at once, column 1 after
// 1000 ms.
constexpr uint32_t kColumnDelayMs = 1000;

OverviewLabel* from_obj(GfxObj* obj) {
    return reinterpret_cast<OverviewLabel*>(obj);
}

// ORs in a full top byte so a 24-bit constant becomes an opaque colour, e.g. 0xFF0000 becomes
// 0xFFFF0000.
Color rgb(uint32_t value) {
    Color color = {};
    color.value = 0xFF000000u | value;
    return color;
}

// Animation callback whose var is a column rather than an object. The level picks the mix between
// each label's lit colour and grey: 0, as set at creation, gives grey, and the fade runs up to 255
// for the full colours. The title lights in top_color and the minutes in white.
void apply_level(void* var, int32_t value) {
    OverviewLabelColumn* column = static_cast<OverviewLabelColumn*>(var);
    const GfxColor grey = gfx_color_hex(kGrey);
    // Clamps to 0..255 before narrowing, so an out-of-range animation value such as 300 gives 255
    // instead of wrapping to 44.
    const uint8_t level = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
    gfx_obj_set_style_text_color(
        column->top_label, gfx_color_mix(vorn_widgets::to_gfx(column->top_color), grey, level), GfxPartMain);
    gfx_obj_set_style_text_color(column->bottom_label, gfx_color_mix(gfx_color_white(), grey, level),
                                 GfxPartMain);
}

// Builds one flex column, title over minutes. Its flex grow of 1 lets both columns share the row.
void column_init(OverviewLabelColumn* column, GfxObj* parent, const char* title, Color color) {
    const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(parent));
    column->layout = vorn_widgets::plain_alloc(parent);
    gfx_obj_set_flex_flow(column->layout, GfxFlexFlowColumn);
    gfx_obj_set_flex_align(column->layout, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignStart);
    gfx_obj_set_flex_grow(column->layout, 1);
    gfx_obj_set_style_pad_row(column->layout, 1, GfxPartMain);
    gfx_obj_set_style_translate_y(column->layout, 1, GfxPartMain);
    column->top_label = gfx_label_create(column->layout);
    gfx_label_set_text(column->top_label, title);
    gfx_obj_set_style_text_font(column->top_label, theme_get_font(theme, ThemeFontSizeSmall), GfxPartMain);
    column->bottom_label = gfx_label_create(column->layout);
    // Empty until overview_label_set_intervals writes the minutes.
    gfx_label_set_text(column->bottom_label, "");
    gfx_obj_set_style_text_font(column->bottom_label, theme_get_font(theme, ThemeFontSizeLarge), GfxPartMain);
    // Must be stored before the apply_level call, which reads it to colour the title.
    column->top_color = color;
    apply_level(column, 0);
}

// The animation's var is the column struct, so the destructor has to end it by that same address.
// Timeline for index 1: wait 1000 ms, fade up over 250 ms, hold 750 ms, fade back over 250 ms.
void start_highlight(OverviewLabelColumn* column, uint32_t index) {
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, column);
    gfx_anim_set_exec_cb(&anim, apply_level);
    gfx_anim_set_values(&anim, 0, 255);
    gfx_anim_set_duration(&anim, kFadeMs);
    gfx_anim_set_delay(&anim, static_cast<int32_t>(kColumnDelayMs * index));
    gfx_anim_set_playback_delay(&anim, kHoldMs);
    gfx_anim_set_playback_duration(&anim, kFadeMs);
    (void)gfx_anim_start(&anim);
}

// The highlights start as soon as the widget is built. Column 0 fades up over 0–250 ms, holds
// until 1000 and fades back by 1250. Column 1 fades up over 1000–1250, so it lights while column 0
// dims.
void overview_label_constructor(const GfxObjClass*, GfxObj* obj) {
    OverviewLabel* label = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    column_init(&label->columns[0], obj, "WORK", rgb(0xFF0000));
    column_init(&label->columns[1], obj, "REST", rgb(0x13F562));
    for (uint32_t i = 0; i < 2; i++) {
        start_highlight(&label->columns[i], i);
    }
}

void overview_label_destructor(const GfxObjClass*, GfxObj* obj) {
    // The columns are not objects, so the library does not end their animations with the widget.
    OverviewLabel* label = from_obj(obj);
    // Each column's address is the var its highlight was started with.
    for (OverviewLabelColumn& column : label->columns) {
        (void)gfx_anim_delete(&column, nullptr);
    }
}

// Picks one of three formats. For example, 25 gives "25m", 0 gives "0m", 120 gives "2h" and 90
// gives "1:30". The casts match %lu, since uint32_t need not be unsigned long.
void set_minutes(GfxObj* text, uint32_t minutes) {
    if (minutes < 60) {
        gfx_label_set_text_fmt(text, "%lum", static_cast<unsigned long>(minutes));
    } else if (minutes % 60 == 0) {
        gfx_label_set_text_fmt(text, "%luh", static_cast<unsigned long>(minutes / 60));
    } else {
        gfx_label_set_text_fmt(text, "%lu:%02lu", static_cast<unsigned long>(minutes / 60),
                               static_cast<unsigned long>(minutes % 60));
    }
}

} // namespace

// instance_size makes the library allocate the whole OverviewLabel. from_obj's cast depends on the
// widget, and with it its base object, being the first member.
const GfxObjClass overview_label_class = {
    .base_class = &widget_class,
    .constructor = overview_label_constructor,
    .destructor = overview_label_destructor,
    .event_cb = nullptr,
    .name = "widget-overview-label",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(OverviewLabel),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Creates the widget as a child of the parent's base object; the constructor then builds the
// columns.
OverviewLabel* overview_label_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&overview_label_class, &parent->base));
}

void overview_label_free(OverviewLabel* label) {
    kivo_check(label);
    gfx_obj_delete(&label->widget.base);
}

Widget* overview_label_get_base(OverviewLabel* label) {
    kivo_check(label);
    return &label->widget;
}

// Only sets the minute texts, so it can be called at any time without restarting the highlight.
// Column 0 is work and column 1 is rest.
void overview_label_set_intervals(OverviewLabel* label, uint32_t work_time_mn, uint32_t rest_time_mn) {
    kivo_check(label);
    set_minutes(label->columns[0].bottom_label, work_time_mn);
    set_minutes(label->columns[1].bottom_label, rest_time_mn);
}

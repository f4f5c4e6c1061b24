// SPDX-License-Identifier: Apache-2.0
#include "timer_label.h"

#include "view_classes.h"
#include "widgets_i.h"

#include "lvgl_addons/fonts.h"

#include "core/check.h"
#include "graphics/anim.h"
#include "graphics/label.h"

namespace {

// Thresholds in seconds: below kHour the label shows minutes and seconds; from kTenHours the
// hours-and-minutes text switches to the condensed font.
constexpr uint32_t kHour = 3600;
constexpr uint32_t kTenHours = 36000;
// One blink fades out over 166 ms and back over 166 ms. It starts after a 500 ms delay and repeats
// three times.
constexpr uint32_t kBlinkMs = 166;
constexpr int32_t kBlinkDelayMs = 500;
constexpr uint16_t kBlinkCount = 3;

TimerLabel* from_obj(GfxObj* obj) {
    return reinterpret_cast<TimerLabel*>(obj);
}

GfxObj* white_label(GfxObj* parent) {
    GfxObj* label = gfx_label_create(parent);
    gfx_obj_set_style_text_color(label, gfx_color_white(), GfxPartMain);
    return label;
}

// Builds a column: a row holding the main text and the small seconds, over "LEFT". The seconds
// start hidden because set_time shows them only from an hour.
void timer_label_constructor(const GfxObjClass*, GfxObj* obj) {
    TimerLabel* label = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignStart);

    // The row is a plain box, so the two labels sit side by side 1 px apart and the row does not
    // scroll.
    label->top_layout = vorn_widgets::plain_alloc(obj);
    gfx_obj_set_flex_flow(label->top_layout, GfxFlexFlowRow);
    gfx_obj_set_style_pad_column(label->top_layout, 1, GfxPartMain);
    label->main_label = white_label(label->top_layout);
    gfx_obj_set_style_text_font(label->main_label, &lv_font_ark_numerals_regular_10, GfxPartMain);
    label->seconds_label = white_label(label->top_layout);
    gfx_obj_set_style_text_font(label->seconds_label, &lv_font_ark_numerals_small_10, GfxPartMain);
    gfx_obj_add_flag(label->seconds_label, GfxObjFlagHidden);

    label->bottom_label = gfx_label_create(obj);
    gfx_label_set_text(label->bottom_label, "LEFT");
}

// Blinks the whole widget by animating its opacity from cover to transparent and back.
void blink(TimerLabel* label) {
    GfxObj* obj = &label->widget.base;
    // If an opacity animation is already running, the call returns. Repeated updates at 0 s
    // therefore do not restart the blink.
    if (gfx_anim_get(obj, gfx_anim_exec_opa) != nullptr) {
        return;
    }
    GfxAnim anim;
    gfx_anim_init(&anim);
    gfx_anim_set_var(&anim, obj);
    gfx_anim_set_exec_cb(&anim, gfx_anim_exec_opa);
    gfx_anim_set_values(&anim, GFX_OPA_COVER, GFX_OPA_TRANSP);
    gfx_anim_set_duration(&anim, kBlinkMs);
    gfx_anim_set_playback_duration(&anim, kBlinkMs);
    gfx_anim_set_delay(&anim, kBlinkDelayMs);
    gfx_anim_set_repeat_count(&anim, kBlinkCount);
    (void)gfx_anim_start(&anim);
}

} // namespace

const GfxObjClass timer_label_widget_class = {
    .base_class = &timer_label_class,
    .constructor = timer_label_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-timer-label",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(TimerLabel),
    .draw_main = nullptr,
    .content_size = nullptr,
};

TimerLabel* timer_label_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&timer_label_widget_class, &parent->base));
}

void timer_label_free(TimerLabel* label) {
    kivo_check(label);
    gfx_obj_delete(&label->widget.base);
}

Widget* timer_label_get_base(TimerLabel* label) {
    kivo_check(label);
    return &label->widget;
}

// Example: 3725 s gives hours 1, minutes 3725 % 3600 / 60 = 2 and seconds 5, so the main text
// reads "1:02" and the seconds read "05". 3599 s reads "59:59". 36000 s reads "10:00" in the
// condensed font.
void timer_label_set_time(TimerLabel* label, uint32_t time_s) {
    kivo_check(label);
    // These are unsigned long to match the %lu and %02lu formats.
    const unsigned long hours = time_s / kHour;
    const unsigned long minutes = time_s % kHour / 60;
    const unsigned long seconds = time_s % 60;
    if (time_s < kHour) {
        gfx_label_set_text_fmt(label->main_label, "%02lu:%02lu", minutes, seconds);
        // The regular font is set again because an earlier time of ten hours or more may have left
        // the condensed one.
        gfx_obj_set_style_text_font(label->main_label, &lv_font_ark_numerals_regular_10, GfxPartMain);
        gfx_obj_add_flag(label->seconds_label, GfxObjFlagHidden);
    } else {
        gfx_label_set_text_fmt(label->main_label, "%lu:%02lu", hours, minutes);
        gfx_label_set_text_fmt(label->seconds_label, "%02lu", seconds);
        gfx_obj_set_style_text_font(label->main_label,
                                    time_s < kTenHours ? &lv_font_ark_numerals_regular_10
                                                       : &lv_font_ark_numerals_condensed_10,
                                    GfxPartMain);
        gfx_obj_clear_flag(label->seconds_label, GfxObjFlagHidden);
    }
    // At 0 s the text reads "00:00" and the blink starts.
    if (time_s == 0) {
        blink(label);
    }
}

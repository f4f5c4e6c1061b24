// SPDX-License-Identifier: Apache-2.0
#include "timer_bar.h"

#include "widgets_i.h"

#include "core/check.h"

#include <math.h>

namespace {

constexpr GfxCoord kWidth = 70;
constexpr uint32_t kShimmerLastFrame = 59;

TimerBar* from_obj(GfxObj* obj) {
    return reinterpret_cast<TimerBar*>(obj);
}

void timer_bar_constructor(const GfxObjClass*, GfxObj* obj) {
    TimerBar* bar = from_obj(obj);
    vorn_widgets::fill(obj, 0x000000);
    bar->bar = anim_image_alloc(&bar->widget);
    gfx_obj_align(&bar->bar->widget.base, GfxAlignOutLeftMid, 1, 0);
    bar->prev_offset = -1;
}

} // namespace

const GfxObjClass timer_bar_class = {
    .base_class = &widget_class,
    .constructor = timer_bar_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-timer-bar",
    .width_def = kWidth,
    .height_def = 1,
    .instance_size = sizeof(TimerBar),
    .draw_main = nullptr,
    .content_size = nullptr,
};

TimerBar* timer_bar_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&timer_bar_class, &parent->base));
}

void timer_bar_free(TimerBar* bar) {
    kivo_check(bar);
    gfx_obj_delete(&bar->widget.base);
}

Widget* timer_bar_get_base(TimerBar* bar) {
    kivo_check(bar);
    return &bar->widget;
}

void timer_bar_set_preset(TimerBar* bar, const TimerBarPreset* preset) {
    kivo_check(bar);
    kivo_check(preset);
    kivo_check(preset->file_path);
    (void)anim_image_set_source(bar->bar, preset->file_path); // a missing file shows the placeholder
    anim_image_stop(bar->bar);
    widget_set_background_color(&bar->widget, preset->trough_color);
}

void timer_bar_set_value(TimerBar* bar, float fraction) {
    kivo_check(bar);
    // Callers compute the fraction from times that may be zero; a value that is not a number or lies
    // outside 0 to 1 must not put the bar anywhere else than the trough.
    if (!(fraction > 0.0f)) {
        fraction = 0.0f;
    } else if (fraction > 1.0f) {
        fraction = 1.0f;
    }
    const GfxCoord width = widget_get_width(&bar->widget);
    const GfxCoord offset = width - static_cast<GfxCoord>(lroundf(static_cast<float>(width) * fraction));
    if (offset != bar->prev_offset) {
        bar->prev_offset = offset;
        // Aligned outside the left edge, the bar's right edge stands x px into the trough.
        gfx_obj_align(&bar->bar->widget.base, GfxAlignOutLeftMid, width - offset, 0);
    }
    anim_image_set_range(bar->bar, 0, kShimmerLastFrame, false, false);
    anim_image_start(bar->bar);
}

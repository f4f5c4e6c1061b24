// SPDX-License-Identifier: Apache-2.0
#pragma once

// TimerBar: the one-pixel progress row of the front display. A 70 × 1 trough with a bar animation slid in
// from its left edge: a value f shows round(70 × f) pixels of the bar, and every value plays the bar's
// shimmer (frames 0 to 59) once.
//
// Under the GUI lock. A null bar, parent or preset is fatal.

#include "anim_image.h"

#include <stdint.h>

struct TimerBarPreset {
    const char* file_path; // the bar animation
    Color trough_color;
};

struct TimerBar {
    Widget widget;
    AnimImage* bar;
    int32_t prev_offset; // px of the trough not covered by the bar; -1 before the first value
};

// "widget-timer-bar": derived from "widget", 70 × 1 px.
extern const GfxObjClass timer_bar_class;

TimerBar* timer_bar_alloc(Widget* parent);
void timer_bar_free(TimerBar* bar);
Widget* timer_bar_get_base(TimerBar* bar);
// Loads the bar animation (stopped) and colours the trough.
void timer_bar_set_preset(TimerBar* bar, const TimerBarPreset* preset);
// The fraction shown, 0.0 to 1.0; values outside are clamped and a value that is not a number counts as 0.
void timer_bar_set_value(TimerBar* bar, float fraction);

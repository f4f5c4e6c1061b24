// SPDX-License-Identifier: Apache-2.0
#pragma once

// TimerLabel: the remaining time on the front display over the word "LEFT". Below an hour it reads
// minutes and seconds ("59:59"); from an hour, hours and minutes ("1:00") with the seconds small beside
// them, in a condensed font from ten hours. At 0 s the widget blinks three times.
//
// Under the GUI lock. A null label or parent is fatal.

#include "widget.h"

#include <stdint.h>

struct TimerLabel {
    Widget widget;
    GfxObj* top_layout;    // row: main and seconds
    GfxObj* main_label;    // white
    GfxObj* seconds_label; // white, small numerals; hidden below an hour
    GfxObj* bottom_label;  // "LEFT"
};

// "widget-timer-label": derived from the view class of that name (content × content), which the front
// theme styles.
extern const GfxObjClass timer_label_widget_class;

TimerLabel* timer_label_alloc(Widget* parent);
void timer_label_free(TimerLabel* label);
Widget* timer_label_get_base(TimerLabel* label);
void timer_label_set_time(TimerLabel* label, uint32_t time_s);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// TimerCard: the back display's card under the status timer's screens: "ACTIVE" between two indicator
// images, a mirror of the front display in a black rounded frame, and the remaining time over "LEFT".
// Header and time can be shown or hidden (made transparent, so the card keeps its layout).
//
// Under the GUI lock. A null card or parent is fatal; so is a system without the GUI (the mirror holds the
// record "gui").

#include "display_mirror.h"
#include "image.h"

#include <stdint.h>

#define TIMER_CARD_LEFT_IMAGE_PATH "/ext/apps_assets/vorn/images/active_indicator_left_28x7.bin"
#define TIMER_CARD_RIGHT_IMAGE_PATH "/ext/apps_assets/vorn/images/active_indicator_right_28x7.bin"

struct GfxDisplay;

struct TimerCard {
    Widget widget;
    Image* left_image;
    Image* right_image;
    GfxObj* top_static_text;    // "ACTIVE"
    GfxObj* bottom_timer_text;  // the time
    GfxObj* bottom_static_text; // "LEFT"
    DisplayMirror* display_mirror;
};

// "widget-timer-card": derived from the view class of that name (100 % × content), which the back theme
// styles.
extern const GfxObjClass timer_card_widget_class;

TimerCard* timer_card_alloc(Widget* parent);
void timer_card_free(TimerCard* card);
Widget* timer_card_get_base(TimerCard* card);
void timer_card_show_header(TimerCard* card, bool show);
void timer_card_show_time(TimerCard* card, bool show);
// "1:05:09" from an hour, "59:59" below.
void timer_card_set_time(TimerCard* card, uint32_t time_s);

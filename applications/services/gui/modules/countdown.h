// SPDX-License-Identifier: Apache-2.0
#pragma once

// Countdown: a label showing the time left until, or the time passed since, a UTC moment, to the second:
// "MM:SS", or "HH:MM:SS" when the hours are not 0 or are always asked for. The hours are the full count
// (61 h reads "61:00:00"); a moment that has passed reads 00:00 in the time-left direction.
//
// A 100 ms timer of the graphics library, paused until the countdown is begun, looks at the real-time clock
// and redraws when the second has changed, with the current UTC time from the time service ("sntp"). The
// countdown holds that record, taken without waiting (it is created under the GUI lock, which must not wait
// for a service): until the time service is up, the countdown keeps its text.
//
// Under the GUI lock. A null countdown and an out-of-range enumeration value are fatal.

#include "label.h"

#include <stdint.h>

enum CountdownDirection : uint8_t {
    CountdownDirectionTimeLeft = 0,  // target − now
    CountdownDirectionTimeSince = 1, // now − target
};

enum CountdownShowHour : uint8_t {
    CountdownShowHourAlways = 0,
    CountdownShowHourWhenNonZero = 1,
};

struct Countdown;

extern const GfxObjClass countdown_class; // "widget-countdown", derived from "widget-label"

Countdown* countdown_alloc(Widget* parent);
void countdown_free(Countdown* countdown);
Widget* countdown_get_base(Countdown* countdown);
// time: UTC seconds since 1970.
void countdown_begin(Countdown* countdown, int64_t time, CountdownDirection direction,
                     CountdownShowHour show_hour);
// Colour from r, g, b and text opacity from a.
void countdown_set_text_color(Countdown* countdown, Color color);

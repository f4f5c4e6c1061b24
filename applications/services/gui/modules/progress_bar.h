// SPDX-License-Identifier: Apache-2.0
#pragma once

// ProgressBar: a track ("widget-progress-bar") with a fill child whose width is a percentage of the track,
// at full height, styled by the display's theme. Under the GUI lock; a null bar is fatal.

#include "widget.h"

#include <stdint.h>

struct ProgressBar {
    Widget widget; // the track
    GfxObj* fill;
};

extern const GfxObjClass progress_bar_class; // "widget-progress-bar", 100 % × 100 %

ProgressBar* progress_bar_alloc(Widget* parent);
void progress_bar_free(ProgressBar* bar);
Widget* progress_bar_get_base(ProgressBar* bar);
// value: per cent of the track, 0 to 100 (more is taken as 100).
void progress_bar_set_value(ProgressBar* bar, uint8_t value);

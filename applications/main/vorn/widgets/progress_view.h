// SPDX-License-Identifier: Apache-2.0
#pragma once

// ProgressView: the front display's interval progress: "DONE", a tick and "done/total" above a row of
// bars: the phases done (a red gradient), a light slider, the next phase (grey, blinking until all are
// done) and the rest. Each new progress grows the bars into place.
//
// Under the GUI lock. A null view or parent and `done` above `total` are fatal.

#include "image.h"

#include <stdint.h>

#define PROGRESS_VIEW_TICK_PATH "/ext/apps_assets/vorn/images/tick_red_6x5.bin"

struct ProgressView {
    Widget widget;
    GfxObj* progress_label; // "done/total"
    GfxObj* done_bar;
    GfxObj* next_bar;
    GfxObj* slider;
    GfxObj* bar_row;     // done bar, slider, next bar and the rest
    GfxCoord grow_start; // px of the done bar's edge when the growth starts
    GfxCoord grow_end;   // and ends
    GfxCoord row_width;  // px of the bar row when the growth started
};

// "widget-progress-view": derived from "widget", 100 % × 100 %.
extern const GfxObjClass progress_view_class;

ProgressView* progress_view_alloc(Widget* parent);
void progress_view_free(ProgressView* view);
Widget* progress_view_get_base(ProgressView* view);
// `done` of `total` phases; a total of 0 shows empty bars.
void progress_view_set_progress(ProgressView* view, uint32_t done, uint32_t total);

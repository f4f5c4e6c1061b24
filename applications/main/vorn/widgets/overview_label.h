// SPDX-License-Identifier: Apache-2.0
#pragma once

// OverviewLabel: the front display's interval overview, two columns "WORK" and "REST", each a small title
// over the phase length in the large font. The columns light up one after the other: each fades from grey
// to its colours over 250 ms (the second one 1000 ms after the first), holds 750 ms and fades back.
//
// Under the GUI lock. A null label or parent is fatal.

#include "widget.h"

#include <stdint.h>

struct OverviewLabelColumn {
    GfxObj* layout;       // the column
    GfxObj* top_label;    // "WORK" or "REST", the theme's small font
    GfxObj* bottom_label; // the minutes, the theme's large font
    Color top_color;      // the title's colour when lit
};

struct OverviewLabel {
    Widget widget;
    OverviewLabelColumn columns[2]; // work, rest
};

// "widget-overview-label": derived from "widget", 100 % × 100 %.
extern const GfxObjClass overview_label_class;

OverviewLabel* overview_label_alloc(Widget* parent);
void overview_label_free(OverviewLabel* label);
Widget* overview_label_get_base(OverviewLabel* label);
// Minutes below 60 as "25m", whole hours as "2h", otherwise hours and minutes as "1:30".
void overview_label_set_intervals(OverviewLabel* label, uint32_t work_time_mn, uint32_t rest_time_mn);

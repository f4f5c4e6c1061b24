// SPDX-License-Identifier: Apache-2.0
#pragma once

// The flex layout: a widget that places its children in a row or a column. A child created inside it
// spans the cross direction (100 % of the height in a row, of the width in a column) until its creator
// sets that size itself. Under the graphics library's lock; a null layout, parent or child is fatal.

#include "widget.h"

enum FlexLayoutType : uint8_t {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
};

struct FlexLayout {
    Widget widget;
};

// "widget-flex-layout": derived from "widget", 100 % × 100 %.
extern const GfxObjClass flex_layout_class;

// `type` below 2.
FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* layout);
Widget* flex_layout_get_base(FlexLayout* layout);
// The gap between children: the row gap of a column, the column gap of a row.
void flex_layout_set_spacing(FlexLayout* layout, GfxCoord spacing);
// The child's share of the free space along the layout (0 to 255); nothing happens when the child's
// parent is not this layout.
void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow);

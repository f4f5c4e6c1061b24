// SPDX-License-Identifier: Apache-2.0
#include "flex_layout.h"

#include "core/check.h"
#include "graphics/style.h"

namespace {

// Any flow other than a column counts as a row, both for cross sizing and for spacing.
bool is_column(const GfxObj* obj) {
    return obj->flex_flow == GfxFlexFlowColumn;
}

// The parent hears of a child after the child's constructors and theme, before its creator goes on, so
// the creator's own size wins.
void flex_layout_event(const GfxObjClass*, GfxEvent* event) {
    // Only child creation is handled; every other event leaves the layout untouched.
    if (event->code != GfxEventChildCreated) {
        return;
    }
    GfxObj* layout = event->target;
    GfxObj* child = static_cast<GfxObj*>(event->param);
    // Only the cross size is set; the size along the flow stays whatever the child's class or
    // creator gives it.
    if (is_column(layout)) {
        gfx_obj_set_width(child, gfx_pct(100));
    } else {
        gfx_obj_set_height(child, gfx_pct(100));
    }
}

} // namespace

const GfxObjClass flex_layout_class = {
    .base_class = &widget_class,
    .constructor = nullptr,
    .destructor = nullptr,
    .event_cb = flex_layout_event,
    .name = "widget-flex-layout",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(FlexLayout),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// The type is checked first, so any value above 1 is fatal. The flow is set right after creation,
// so every child created later gets its cross size from that flow.
FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    kivo_check(parent);
    kivo_check(type <= FlexLayoutTypeColumn);
    GfxObj* obj = gfx_obj_class_create(&flex_layout_class, &parent->base);
    gfx_obj_set_flex_flow(obj, type == FlexLayoutTypeColumn ? GfxFlexFlowColumn : GfxFlexFlowRow);
    return reinterpret_cast<FlexLayout*>(obj);
}

void flex_layout_free(FlexLayout* layout) {
    kivo_check(layout);
    gfx_obj_delete(&layout->widget.base);
}

Widget* flex_layout_get_base(FlexLayout* layout) {
    kivo_check(layout);
    return &layout->widget;
}

// In a column the children are separated by the row gap, in a row by the column gap, so the style
// that applies depends on the flow.
void flex_layout_set_spacing(FlexLayout* layout, GfxCoord spacing) {
    kivo_check(layout);
    GfxObj* obj = &layout->widget.base;
    if (is_column(obj)) {
        gfx_obj_set_style_pad_row(obj, spacing, GfxPartMain);
    } else {
        gfx_obj_set_style_pad_column(obj, spacing, GfxPartMain);
    }
}

// Only a direct child is changed; a widget nested deeper, or one under another parent, is silently
// ignored.
void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow) {
    kivo_check(layout);
    kivo_check(child);
    if (gfx_obj_get_parent(&child->base) == &layout->widget.base) {
        gfx_obj_set_flex_grow(&child->base, grow);
    }
}

// SPDX-License-Identifier: Apache-2.0
#include "widget.h"

#include "core/check.h"
#include "graphics/display.h"
#include "graphics/style.h"

namespace {

// Runs when the graphics library builds a widget_class object. Switching the scrollbar off here
// also disables default_input's scrolling until widget_set_scrollbar_mode selects another mode.
void widget_constructor(const GfxObjClass*, GfxObj* obj) {
    gfx_obj_set_scrollbar_mode(obj, GfxScrollbarModeOff);
}

// Offsets of the default scrolling are an eighth of the display's height: 2 px on the front, 10 on the back.
constexpr GfxCoord kScrollStepDivider = 8;

// Fallback scrolling for widget_input, reached only when neither the hook nor any child consumed
// the event. It returns true only for a Short Up or Down while the scrollbar mode is not Off.
bool default_input(Widget* widget, const InputEvent* event) {
    GfxObj* obj = &widget->base;
    if (gfx_obj_get_scrollbar_mode(obj) == GfxScrollbarModeOff || event->type != InputTypeShort) {
        return false;
    }
    // Integer division: a 64 px high display gives a step of 8 px, and a 60 px one gives 7.
    const GfxCoord step = gfx_display_get_height(gfx_obj_get_display(obj)) / kScrollStepDivider;
    if (event->key == InputKeyUp) {
        gfx_obj_scroll_by_bounded(obj, 0, -step);
        return true;
    }
    if (event->key == InputKeyDown) {
        gfx_obj_scroll_by_bounded(obj, 0, step);
        return true;
    }
    return false;
}

} // namespace

// The instance size is sizeof(Widget), so the library reserves room for input_feed_callback after
// base. Because base comes first, a GfxObj* of this class can be cast to Widget*.
const GfxObjClass widget_class = {
    .base_class = &gfx_obj_class,
    .constructor = widget_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(Widget),
    .draw_main = nullptr,
    .content_size = nullptr,
};

uint8_t widget_align_to_bitmask(Align align) {
    switch (align) {
    case AlignDefault:
    case AlignTopLeft:
        return AlignBitmaskTop | AlignBitmaskLeft;
    case AlignTopMid:
        return AlignBitmaskTop | AlignBitmaskHorCenter;
    case AlignTopRight:
        return AlignBitmaskTop | AlignBitmaskRight;
    case AlignBottomLeft:
        return AlignBitmaskBottom | AlignBitmaskLeft;
    case AlignBottomMid:
        return AlignBitmaskBottom | AlignBitmaskHorCenter;
    case AlignBottomRight:
        return AlignBitmaskBottom | AlignBitmaskRight;
    case AlignLeftMid:
        return AlignBitmaskVerCenter | AlignBitmaskLeft;
    case AlignRightMid:
        return AlignBitmaskVerCenter | AlignBitmaskRight;
    case AlignCenter:
        return AlignBitmaskVerCenter | AlignBitmaskHorCenter;
    // AlignMax is listed so the switch names every enumerator. It, and any value not listed, ends
    // at the final return 0.
    case AlignMax:
        break;
    }
    return 0;
}

Widget* widget_alloc(Widget* parent) {
    kivo_check(parent);
    // The cast holds because base is Widget's first member. A layer root wrapped by
    // widget_from_obj works as a parent, since only its base address is read.
    return reinterpret_cast<Widget*>(gfx_obj_class_create(&widget_class, &parent->base));
}

void widget_free(Widget* widget) {
    kivo_check(widget);
    gfx_obj_delete(&widget->base);
}

void widget_set_visible(Widget* widget, bool visible) {
    kivo_check(widget);
    if (visible) {
        gfx_obj_clear_flag(&widget->base, GfxObjFlagHidden);
    } else {
        gfx_obj_add_flag(&widget->base, GfxObjFlagHidden);
    }
}

bool widget_is_visible(Widget* widget) {
    kivo_check(widget);
    return !gfx_obj_has_flag(&widget->base, GfxObjFlagHidden);
}

void widget_set_ignore_layout(Widget* widget, bool ignore) {
    kivo_check(widget);
    if (ignore) {
        gfx_obj_add_flag(&widget->base, GfxObjFlagIgnoreLayout);
    } else {
        gfx_obj_clear_flag(&widget->base, GfxObjFlagIgnoreLayout);
    }
}

void widget_set_width(Widget* widget, GfxCoord width) {
    kivo_check(widget);
    gfx_obj_set_width(&widget->base, width);
}

GfxCoord widget_get_width(Widget* widget) {
    kivo_check(widget);
    return gfx_obj_get_width(&widget->base);
}

void widget_set_height(Widget* widget, GfxCoord height) {
    kivo_check(widget);
    gfx_obj_set_height(&widget->base, height);
}

GfxCoord widget_get_height(Widget* widget) {
    kivo_check(widget);
    return gfx_obj_get_height(&widget->base);
}

void widget_set_size(Widget* widget, GfxCoord width, GfxCoord height) {
    kivo_check(widget);
    gfx_obj_set_size(&widget->base, width, height);
}

// GFX_SIZE_CONTENT makes the width follow the content instead of the class default of 100 % of the
// parent.
void widget_set_width_content(Widget* widget) {
    widget_set_width(widget, GFX_SIZE_CONTENT);
}

void widget_set_height_content(Widget* widget) {
    widget_set_height(widget, GFX_SIZE_CONTENT);
}

void widget_set_pos(Widget* widget, GfxCoord x, GfxCoord y) {
    kivo_check(widget);
    gfx_obj_set_pos(&widget->base, x, y);
}

void widget_set_pos_y(Widget* widget, GfxCoord y) {
    kivo_check(widget);
    gfx_obj_set_y(&widget->base, y);
}

void widget_set_align(Widget* widget, Align align) {
    kivo_check(widget);
    // The value is passed on by number, so AlignMax and anything above it are refused before the
    // cast.
    kivo_check(align <= AlignCenter);
    gfx_obj_set_align(&widget->base, static_cast<GfxAlign>(align));
}

void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode) {
    kivo_check(widget);
    kivo_check(mode <= WidgetScrollBarModeAuto);
    gfx_obj_set_scrollbar_mode(&widget->base, static_cast<GfxScrollbarMode>(mode));
}

void widget_set_background_color(Widget* widget, Color color) {
    kivo_check(widget);
    // Color's bytes are handed to GfxColor in b, g, r order. The a byte goes to the background
    // opacity through a separate style call on the same part.
    gfx_obj_set_style_bg_color(&widget->base, GfxColor{color.b, color.g, color.r}, GfxPartMain);
    gfx_obj_set_style_bg_opa(&widget->base, color.a, GfxPartMain);
}

// The argument order is left, right, top, bottom, so callers used to a top-first order must swap
// accordingly.
void widget_set_padding(Widget* widget, GfxCoord left, GfxCoord right, GfxCoord top, GfxCoord bottom) {
    kivo_check(widget);
    gfx_obj_set_style_pad_left(&widget->base, left, GfxPartMain);
    gfx_obj_set_style_pad_right(&widget->base, right, GfxPartMain);
    gfx_obj_set_style_pad_top(&widget->base, top, GfxPartMain);
    gfx_obj_set_style_pad_bottom(&widget->base, bottom, GfxPartMain);
}

void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode) {
    kivo_check(widget);
    kivo_check(mode <= WidgetBlendModeDifference);
    gfx_obj_set_style_blend_mode(&widget->base, static_cast<GfxBlendMode>(mode), GfxPartMain);
}

void widget_set_input_feed_callback(Widget* widget, WidgetInputFeedCallback callback) {
    kivo_check(widget);
    widget->input_feed_callback = callback;
}

bool widget_input(Widget* widget, const InputEvent* event) {
    kivo_check(widget);
    kivo_check(event);
    GfxObj* obj = &widget->base;
    // This tests only the widget itself. A hidden child returns false from its own recursive call,
    // so a whole hidden subtree receives nothing.
    if (gfx_obj_has_flag(obj, GfxObjFlagHidden)) {
        return false;
    }
    // A hook that returns true ends delivery here: children and the default scrolling never see
    // the event.
    if (widget->input_feed_callback && widget->input_feed_callback(widget, event)) {
        return true;
    }
    bool consumed = false;
    // A hook may free children; the count is read anew on each round.
    for (uint32_t i = 0; i < gfx_obj_get_child_count(obj); i++) {
        GfxObj* child = gfx_obj_get_child(obj, static_cast<int32_t>(i));
        // The null test covers an index that no longer names a child. Children that fail the
        // widget_class check are skipped rather than cast to Widget.
        if (child != nullptr && gfx_obj_has_class(child, &widget_class)) {
            // Because this uses |=, the loop continues after a child consumes the event, so every
            // widget child still gets it.
            consumed |= widget_input(reinterpret_cast<Widget*>(child), event);
        }
    }
    // Short-circuit evaluation: default_input runs only when neither the hook nor any child
    // consumed the event.
    return consumed || default_input(widget, event);
}

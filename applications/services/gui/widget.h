// SPDX-License-Identifier: Apache-2.0
#pragma once

// The widget: the base object of every visual element, a graphics object of the class "widget" with an
// input hook, so that key events can be delivered to what is on screen. Derived widget types are classes
// derived from widget_class whose instance struct starts with a Widget, so a pointer to one is a pointer
// to its widget.
//
// A layer root (a plain graphics object) may stand in as a parent: widget_from_obj gives it the widget
// type for the allocators; only its base object is used then.
//
// Every call that creates, changes or frees a widget runs under the graphics library's lock (gfx_lock);
// widget_input runs in the thread that delivers input, with the lock held. A null widget, an out-of-range
// enumeration value or a null parent is fatal.

#include "input.h"

#include "graphics/obj.h"

#include <stdbool.h>
#include <stdint.h>

struct Widget;

// Returns true when the widget consumed the event.
typedef bool (*WidgetInputFeedCallback)(Widget* widget, const InputEvent* event);

struct Widget {
    GfxObj base;
    WidgetInputFeedCallback input_feed_callback; // null for none
};

// "widget": derived from the plain object, 100 % × 100 % of the parent, scrollbar off.
extern const GfxObjClass widget_class;

enum Align : uint8_t {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
};

enum AlignBitmask : uint8_t {
    AlignBitmaskLeft = 1,
    AlignBitmaskHorCenter = 2,
    AlignBitmaskRight = 4,
    AlignBitmaskTop = 8,
    AlignBitmaskVerCenter = 16,
    AlignBitmaskBottom = 32,
};

enum WidgetScrollBarMode : uint8_t {
    WidgetScrollBarModeOff = 0,
    WidgetScrollBarModeOn = 1,
    WidgetScrollBarModeActive = 2,
    WidgetScrollBarModeAuto = 3,
};

enum WidgetBlendMode : uint8_t {
    WidgetBlendModeNormal = 0,
    WidgetBlendModeAdditive = 1,
    WidgetBlendModeSubtractive = 2,
    WidgetBlendModeMultiply = 3,
    WidgetBlendModeDifference = 4,
};

// A colour with opacity: bytes b, g, r, a, read as one 32-bit value 0xAARRGGBB.
union Color {
    struct {
        uint8_t b, g, r, a;
    };
    uint32_t value;
};
static_assert(sizeof(Color) == 4);

// The horizontal and vertical bits of an alignment (Default counts as TopLeft); Max and above give 0.
uint8_t widget_align_to_bitmask(Align align);

// A graphics object (a layer root) as a parent for the allocators.
static inline Widget* widget_from_obj(GfxObj* obj) {
    return reinterpret_cast<Widget*>(obj);
}
static inline GfxObj* widget_get_obj(Widget* widget) {
    return &widget->base;
}

// A new plain widget under `parent`.
Widget* widget_alloc(Widget* parent);
// Deletes the widget and all its children.
void widget_free(Widget* widget);

void widget_set_visible(Widget* widget, bool visible);
bool widget_is_visible(Widget* widget); // not hidden itself
// A parent layout does not place a widget that ignores layout.
void widget_set_ignore_layout(Widget* widget, bool ignore);

// Sizes in pixels; gfx_pct() and GFX_SIZE_CONTENT pass through. The getters give the laid-out size.
void widget_set_width(Widget* widget, GfxCoord width);
GfxCoord widget_get_width(Widget* widget);
void widget_set_height(Widget* widget, GfxCoord height);
GfxCoord widget_get_height(Widget* widget);
void widget_set_size(Widget* widget, GfxCoord width, GfxCoord height);
void widget_set_width_content(Widget* widget);
void widget_set_height_content(Widget* widget);

// Position relative to the alignment point.
void widget_set_pos(Widget* widget, GfxCoord x, GfxCoord y);
void widget_set_pos_y(Widget* widget, GfxCoord y);
void widget_set_align(Widget* widget, Align align); // up to AlignCenter
void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode);
// Background colour from r, g, b and background opacity from a.
void widget_set_background_color(Widget* widget, Color color);
void widget_set_padding(Widget* widget, GfxCoord left, GfxCoord right, GfxCoord top, GfxCoord bottom);
void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode);
void widget_set_input_feed_callback(Widget* widget, WidgetInputFeedCallback callback);

// Delivers a key event: a hidden widget consumes nothing; the hook first, then every widget child (all
// of them); when nothing consumed it and the scrollbar mode is not Off, a Short Up or Down scrolls the
// content by -(H / 8) or +(H / 8) pixels (H: the display's height, bounded, no animation) and consumes it.
bool widget_input(Widget* widget, const InputEvent* event);

// SPDX-License-Identifier: Apache-2.0
#include "view_classes.h"

#include "graphics/label.h"

namespace {

// Builds a class that adds nothing to a widget: no constructor, destructor, event or draw handler,
// and the plain Widget instance size. Each such class differs only in the name the themes match
// and in its default width and height.
constexpr GfxObjClass widget_derived(const char* name, GfxCoord width, GfxCoord height) {
    return {
        .base_class = &widget_class,
        .constructor = nullptr,
        .destructor = nullptr,
        .event_cb = nullptr,
        .name = name,
        .width_def = width,
        .height_def = height,
        .instance_size = sizeof(Widget),
        .draw_main = nullptr,
        .content_size = nullptr,
    };
}

// Gives only the base and the name; every other field keeps its default, so instances are graphics
// labels under a theme name.
constexpr GfxObjClass label_derived(const char* name) {
    return {.base_class = &gfx_label_class, .name = name};
}

} // namespace

const GfxObjClass slider_view_class = widget_derived("widget-slider-view", gfx_pct(100), gfx_pct(100));
const GfxObjClass slider_view_text_class =
    widget_derived("widget-slider-view-text", GFX_SIZE_CONTENT, GFX_SIZE_CONTENT);
const GfxObjClass status_view_class = widget_derived("widget-status-view", gfx_pct(100), gfx_pct(100));
const GfxObjClass status_view_header_class = label_derived("widget-status-view-header");
const GfxObjClass status_view_text_class = label_derived("widget-status-view-text");
const GfxObjClass timer_label_class =
    widget_derived("widget-timer-label", GFX_SIZE_CONTENT, GFX_SIZE_CONTENT);
const GfxObjClass timer_card_class = widget_derived("widget-timer-card", gfx_pct(100), GFX_SIZE_CONTENT);

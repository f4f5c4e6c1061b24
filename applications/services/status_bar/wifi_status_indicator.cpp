// SPDX-License-Identifier: Apache-2.0
#include "wifi_status_indicator.h"

#include "status_bar_images.h"

#include "core/check.h"

namespace {

// Runs when gfx_obj_class_create builds an instance. The widget base sits at the front of the
// object, so the image becomes its child. The indicator starts hidden in state Unknown until the
// first set_state call.
void constructor(const GfxObjClass*, GfxObj* obj) {
    auto* indicator = reinterpret_cast<WifiStatusIndicator*>(obj);
    indicator->image = image_alloc(&indicator->widget);
    widget_set_align(image_get_base(indicator->image), AlignCenter);
    indicator->state = WifiStatusIndicatorStateUnknown;
    widget_set_visible(&indicator->widget, false);
}

} // namespace

// The class adds only a constructor. Its width spans the parent and its height follows the
// content.
const GfxObjClass wifi_status_indicator_class = {
    .base_class = &widget_class,
    .constructor = constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-wifi-status-indicator",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(WifiStatusIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

WifiStatusIndicator* wifi_status_indicator_alloc(Widget* parent) {
    kivo_check(parent);
    return reinterpret_cast<WifiStatusIndicator*>(
        gfx_obj_class_create(&wifi_status_indicator_class, &parent->base));
}

Widget* wifi_status_indicator_get_base(WifiStatusIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->widget;
}

void wifi_status_indicator_set_state(WifiStatusIndicator* indicator, WifiStatusIndicatorState state) {
    kivo_check(indicator);
    kivo_check(state <= WifiStatusIndicatorStateConnected, "Wi-Fi indicator: state out of range");
    // Repeating the current state returns before touching the image, so a caller may report the
    // same state on every poll. Setting Unknown right after alloc does nothing.
    if (state == indicator->state) {
        return;
    }
    switch (state) {
    case WifiStatusIndicatorStateDisconnected:
        (void)image_set_source(indicator->image, STATUS_BAR_IMAGE_WIFI_DISCONNECTED);
        break;
    case WifiStatusIndicatorStateConnecting:
        (void)image_set_source(indicator->image, STATUS_BAR_IMAGE_WIFI_CONNECTING);
        break;
    case WifiStatusIndicatorStateConnected:
        (void)image_set_source(indicator->image, STATUS_BAR_IMAGE_WIFI_CONNECTED);
        break;
    // Unknown picks no picture. The previous picture stays set, but the widget is hidden just
    // below.
    default:
        break;
    }
    // Visibility is set after the picture, so the widget reappears already showing the new state.
    widget_set_visible(&indicator->widget, state != WifiStatusIndicatorStateUnknown);
    indicator->state = state;
}

WifiStatusIndicatorState wifi_status_indicator_get_state(WifiStatusIndicator* indicator) {
    kivo_check(indicator);
    return indicator->state;
}

// SPDX-License-Identifier: Apache-2.0
#include "usb_status_indicator.h"

#include "status_bar_images.h"

#include "core/check.h"

namespace {

// One image, centred and loaded once with the USB picture; showing and hiding acts on the whole
// indicator widget, not on this image.
void constructor(const GfxObjClass*, GfxObj* obj) {
    auto* indicator = reinterpret_cast<UsbStatusIndicator*>(obj);
    indicator->image = image_alloc(&indicator->widget);
    widget_set_align(image_get_base(indicator->image), AlignCenter);
    (void)image_set_source(indicator->image, STATUS_BAR_IMAGE_USB); // a missing file shows the placeholder
}

} // namespace

// Full parent width and content height, like the BLE indicator.
const GfxObjClass usb_status_indicator_class = {
    .base_class = &widget_class,
    .constructor = constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-usb-status-indicator",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(UsbStatusIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// A null parent stops here, before any object is created.
UsbStatusIndicator* usb_status_indicator_alloc(Widget* parent) {
    kivo_check(parent);
    return reinterpret_cast<UsbStatusIndicator*>(
        gfx_obj_class_create(&usb_status_indicator_class, &parent->base));
}

Widget* usb_status_indicator_get_base(UsbStatusIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->widget;
}

// Sets the visibility of the indicator widget itself, so the image inside it shows or hides with
// it.
void usb_status_indicator_set_connection_state(UsbStatusIndicator* indicator, bool connected) {
    kivo_check(indicator);
    widget_set_visible(&indicator->widget, connected);
}

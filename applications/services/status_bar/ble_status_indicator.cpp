// SPDX-License-Identifier: Apache-2.0
#include "ble_status_indicator.h"

#include "status_bar_images.h"

#include "core/check.h"

namespace {

// One image, centred in the indicator and loaded once with the BLE picture; no call changes it
// afterwards, so it shows as built.
void constructor(const GfxObjClass*, GfxObj* obj) {
    auto* indicator = reinterpret_cast<BleStatusIndicator*>(obj);
    indicator->image = image_alloc(&indicator->widget);
    widget_set_align(image_get_base(indicator->image), AlignCenter);
    (void)image_set_source(indicator->image, STATUS_BAR_IMAGE_BLE); // a missing file shows the placeholder
}

} // namespace

// Full parent width and content height, so in the column the centred symbol sits in the middle of
// the column's width.
const GfxObjClass ble_status_indicator_class = {
    .base_class = &widget_class,
    .constructor = constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-ble-status-indicator",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(BleStatusIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Creating through the class runs constructor on the new object, under the parent's graphics
// object.
BleStatusIndicator* ble_status_indicator_alloc(Widget* parent) {
    kivo_check(parent);
    return reinterpret_cast<BleStatusIndicator*>(
        gfx_obj_class_create(&ble_status_indicator_class, &parent->base));
}

Widget* ble_status_indicator_get_base(BleStatusIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->widget;
}

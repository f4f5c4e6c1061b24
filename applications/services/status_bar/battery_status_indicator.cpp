// SPDX-License-Identifier: Apache-2.0
#include "battery_status_indicator.h"

#include "status_bar_images.h"

#include "core/check.h"

#include "graphics/bar.h"
#include "graphics/label.h"

namespace {

// Upper end of the bar's range and the largest amount set_charge_amount accepts; the range starts
// at 0.
constexpr int32_t kFullCharge = 100;

// Creates an image child of parent, centred in it, and loads path; whether the load worked is not
// checked here.
Image* centred_image(Widget* parent, const char* path) {
    Image* image = image_alloc(parent);
    widget_set_align(image_get_base(image), AlignCenter);
    (void)image_set_source(image, path); // a missing file shows the placeholder
    return image;
}

// Builds the parts in a fixed nesting. The outline image is created first under the indicator, the
// bar fills the outline (100 % each way), the charging symbol sits centred inside the bar, and the
// error symbol is centred in the outline. The label is created last, directly under the indicator.
// Both symbols start hidden and the label reads "0" until the first charge amount is set.
void constructor(const GfxObjClass*, GfxObj* obj) {
    auto* indicator = reinterpret_cast<BatteryStatusIndicator*>(obj);
    indicator->outline = image_alloc(&indicator->widget);
    (void)image_set_source(indicator->outline, STATUS_BAR_IMAGE_BATTERY);
    // The bar is created on the outline's graphics object, and the charging symbol is then created
    // inside the bar, so hiding the bar also takes the charging symbol out of view.
    indicator->bar = gfx_bar_create(&image_get_base(indicator->outline)->base);
    gfx_obj_set_size(indicator->bar, gfx_pct(100), gfx_pct(100));
    gfx_bar_set_range(indicator->bar, 0, kFullCharge);
    indicator->charging = centred_image(widget_from_obj(indicator->bar), STATUS_BAR_IMAGE_BATTERY_CHARGING);
    widget_set_visible(image_get_base(indicator->charging), false);
    indicator->error = centred_image(image_get_base(indicator->outline), STATUS_BAR_IMAGE_BATTERY_ERROR);
    widget_set_visible(image_get_base(indicator->error), false);
    indicator->label = gfx_label_create(obj);
    gfx_label_set_text(indicator->label, "0");
}

} // namespace

// Sized to its content both ways, where the BLE and USB indicators take the full width; there is
// no destructor or event handler of its own.
const GfxObjClass battery_status_indicator_class = {
    .base_class = &widget_class,
    .constructor = constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-battery-status-indicator",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(BatteryStatusIndicator),
    .draw_main = nullptr,
    .content_size = nullptr,
};

BatteryStatusIndicator* battery_status_indicator_alloc(Widget* parent) {
    // A null parent stops here, before any object is created.
    kivo_check(parent);
    return reinterpret_cast<BatteryStatusIndicator*>(
        gfx_obj_class_create(&battery_status_indicator_class, &parent->base));
}

Widget* battery_status_indicator_get_base(BatteryStatusIndicator* indicator) {
    kivo_check(indicator);
    return &indicator->widget;
}

// The parameter is uint8_t, so only the upper bound needs a check: 101 is fatal with the text the
// death test matches. The bar and the label get the same number, for example 42 gives bar value 42
// and text "42".
void battery_status_indicator_set_charge_amount(BatteryStatusIndicator* indicator, uint8_t amount) {
    kivo_check(indicator);
    kivo_check(amount <= kFullCharge, "Battery indicator: charge above 100");
    gfx_bar_set_value(indicator->bar, amount);
    gfx_label_set_text_fmt(indicator->label, "%u", static_cast<unsigned>(amount));
}

void battery_status_indicator_set_charging_state(BatteryStatusIndicator* indicator, bool charging) {
    kivo_check(indicator);
    widget_set_visible(image_get_base(indicator->charging), charging);
}

// The charging symbol lives inside the bar, so while the error is shown it is out of view whatever
// its own setting; clearing the error shows the bar again with that symbol as last set.
void battery_status_indicator_set_error_state(BatteryStatusIndicator* indicator, bool error) {
    kivo_check(indicator);
    widget_set_visible(image_get_base(indicator->error), error);
    if (error) {
        gfx_obj_add_flag(indicator->bar, GfxObjFlagHidden);
    } else {
        gfx_obj_clear_flag(indicator->bar, GfxObjFlagHidden);
    }
}

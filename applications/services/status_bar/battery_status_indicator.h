// SPDX-License-Identifier: Apache-2.0
#pragma once

// BatteryStatusIndicator: the battery of the status bar, a column of the battery outline, holding a charge
// bar (0 to 100) with the charging symbol and the error symbol, over the charge in per cent. The display
// theme styles the parts. Under the GUI lock; a null parent or indicator is fatal.

#include "image.h"
#include "widget.h"

#include <stdint.h>

struct BatteryStatusIndicator {
    Widget widget;
    Image* outline;
    GfxObj* bar; // a graphics bar inside the outline
    Image* charging;
    Image* error;
    GfxObj* label; // a graphics label: the charge in per cent
};

extern const GfxObjClass battery_status_indicator_class; // "widget-battery-status-indicator", content

BatteryStatusIndicator* battery_status_indicator_alloc(Widget* parent);
Widget* battery_status_indicator_get_base(BatteryStatusIndicator* indicator);
// More than 100 is fatal. Sets the bar and the text "%u".
void battery_status_indicator_set_charge_amount(BatteryStatusIndicator* indicator, uint8_t amount);
// The charging symbol shows exactly while charging.
void battery_status_indicator_set_charging_state(BatteryStatusIndicator* indicator, bool charging);
// True shows the error symbol in place of the bar; false the reverse.
void battery_status_indicator_set_error_state(BatteryStatusIndicator* indicator, bool error);

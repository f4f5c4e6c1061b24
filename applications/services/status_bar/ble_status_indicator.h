// SPDX-License-Identifier: Apache-2.0
#pragma once

// BleStatusIndicator: the Bluetooth LE symbol of the status bar, always shown. Under the GUI lock; a null
// parent or indicator is fatal.

#include "image.h"
#include "widget.h"

struct BleStatusIndicator {
    Widget widget;
    Image* image;
};

extern const GfxObjClass ble_status_indicator_class; // "widget-ble-status-indicator", 100 % × content

BleStatusIndicator* ble_status_indicator_alloc(Widget* parent);
Widget* ble_status_indicator_get_base(BleStatusIndicator* indicator);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// UsbStatusIndicator: the USB symbol of the status bar, shown while USB is connected. Under the GUI lock;
// a null parent or indicator is fatal.

#include "image.h"
#include "widget.h"

struct UsbStatusIndicator {
    Widget widget;
    Image* image;
};

extern const GfxObjClass usb_status_indicator_class; // "widget-usb-status-indicator", 100 % × content

UsbStatusIndicator* usb_status_indicator_alloc(Widget* parent);
Widget* usb_status_indicator_get_base(UsbStatusIndicator* indicator);
void usb_status_indicator_set_connection_state(UsbStatusIndicator* indicator, bool connected);

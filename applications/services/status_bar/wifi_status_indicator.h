// SPDX-License-Identifier: Apache-2.0
#pragma once

// WifiStatusIndicator: the Wi-Fi symbol of the status bar, one picture per link state; hidden while the
// state is unknown. Under the GUI lock; a null parent or indicator is fatal.

#include "image.h"
#include "widget.h"

#include <stdint.h>

enum WifiStatusIndicatorState : uint8_t {
    WifiStatusIndicatorStateUnknown = 0,
    WifiStatusIndicatorStateDisconnected = 1,
    WifiStatusIndicatorStateConnecting = 2,
    WifiStatusIndicatorStateConnected = 3,
};

struct WifiStatusIndicator {
    Widget widget;
    Image* image;
    WifiStatusIndicatorState state;
};

extern const GfxObjClass wifi_status_indicator_class; // "widget-wifi-status-indicator", 100 % × content

// Hidden, state Unknown.
WifiStatusIndicator* wifi_status_indicator_alloc(Widget* parent);
Widget* wifi_status_indicator_get_base(WifiStatusIndicator* indicator);
// A state above Connected is fatal; the state it has already changes nothing.
void wifi_status_indicator_set_state(WifiStatusIndicator* indicator, WifiStatusIndicatorState state);
WifiStatusIndicatorState wifi_status_indicator_get_state(WifiStatusIndicator* indicator);

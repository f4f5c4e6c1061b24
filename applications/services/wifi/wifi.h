// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Wi-Fi service "WifiSrv" (record "wifi"): the link through the co-processor's radio. Its state cell
// tells subscribers every change of the link.

#include "core/state.h"

#include <stdint.h>

#define RECORD_WIFI "wifi"

enum WifiState : uint8_t {
    WifiStateUnknown = 0,
    WifiStateDisconnected = 1,
    WifiStateConnected = 2,
    WifiStateConnecting = 3,
    WifiStateDisconnecting = 4,
    WifiStateReconnecting = 5,
};

// The public state of the link, held by the cell of wifi_get_state.
struct WifiInfo {
    char ssid[34];
    uint8_t bssid[6];
    int32_t rssi; // dBm; -99 while not connected
    uint16_t channel;
    uint8_t security_mode;
    WifiState state;
};

struct Wifi;

// The shared state cell of one WifiInfo, for reading and subscribing. Any thread; a null record is fatal.
KivoState* wifi_get_state(Wifi* wifi);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the status bar service: its events and state. Tests run it through status_bar_alloc and
// status_bar_free.

#include "audio_status_indicator.h"
#include "battery_status_indicator.h"
#include "ble_status_indicator.h"
#include "status_bar.h"
#include "usb_status_indicator.h"
#include "wifi.h"
#include "wifi_status_indicator.h"

#include "audio.h"
#include "flex_layout.h"
#include "gui.h"
#include "power.h"

#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/pubsub.h"

enum StatusBarEventType : uint8_t {
    StatusBarEventTypeWifi = 0,
};

struct StatusBarWifiEvent {
    WifiState state;
};

struct StatusBarEvent {
    StatusBarEventType type;
    union {
        StatusBarWifiEvent wifi;
    };
};

// Custom-event bits of the loop.
enum StatusBarUpdateEvent : uint32_t {
    StatusBarUpdateEventPowerChargingState = 1,
    StatusBarUpdateEventPowerChargeAmount = 2,
    StatusBarUpdateEventAudioVolume = 4,
    StatusBarUpdateEventUsbConnectionState = 8,
};
constexpr uint32_t StatusBarUpdateEventAnyPower =
    StatusBarUpdateEventPowerChargingState | StatusBarUpdateEventPowerChargeAmount;

constexpr uint32_t kStatusBarQueueLength = 16;

struct StatusBar {
    KivoEventLoop* event_loop;
    KivoMessageQueue* event_queue; // StatusBarEvent
    // Records
    Gui* gui;
    Power* power;
    Audio* audio;
    Wifi* wifi;
    // Hubs
    KivoPubSubSubscription* power_subscription;
    KivoPubSubSubscription* audio_subscription;
    // Widgets, on the back display's System layer
    FlexLayout* layout;
    BleStatusIndicator* ble_status_indicator;
    WifiStatusIndicator* wifi_status_indicator;
    AudioStatusIndicator* audio_status_indicator;
    UsbStatusIndicator* usb_status_indicator;
    BatteryStatusIndicator* battery_status_indicator;
};

// Start-up: listens to the sources first, then reads their values and builds the column. Opens "gui",
// "power", "audio" and "wifi" (waiting for them); does not create the record.
StatusBar* status_bar_alloc(void);
// The loop must not run. The Wi-Fi cell keeps its subscriber (cells have no unsubscribe): only when the
// cell goes with the device.
void status_bar_free(StatusBar* status_bar);

// The Wi-Fi link state as the indicator shows it.
WifiStatusIndicatorState status_bar_wifi_indicator_state(WifiState state);

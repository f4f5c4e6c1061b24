// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the power service.

#include "power.h"
#include "power_usb_pd.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/semaphore.h"

enum PowerMessageType : uint8_t {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeCurrent = 6,
    PowerMessageTypePdGetInfo = 7,
    PowerMessageTypePdRequest = 8,
    PowerMessageTypeUsbPdUpdate = 9,
};

struct PowerMessage {
    PowerMessageType type;
    KivoApiLock lock; // may be null
    union {
        PowerRebootMode reboot_mode;
        struct {
            uint32_t voltage; // mV
            uint32_t current; // mA
        } pd_mode;
        PowerInfo* power_info;
        PowerPdInfo* pd_info;
        bool* param_bool;
        int32_t* param_int;
    };
};

struct Power {
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue;
    KivoSemaphore* gpio_semaphore; // released by the charger's interrupt line
    PowerUsbPd* usb_pd;
    KivoMessageQueue* usb_pd_queue;
    KivoPubSub* event_pubsub;

    // State
    struct {
        bool charger_alive;
        bool battery_ready;
        bool usb_connected;
        bool pd_initialized;
    } state;
    PowerInfo info;
    PowerPdInfo pd_info;
    uint32_t input_current_limit;   // mA
    uint32_t charger_current_limit; // mA
    bool charger_enabled;
    PowerBatteryState battery_state;
};

// The sink reports a contract (posted without waiting). Service thread and sink.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);

// Charge in percent (0-100) of a battery at that voltage and current.
uint8_t power_get_battery_charge(uint32_t voltage_mv, int32_t current_ma, bool is_charging);
// The battery state machine: moves the state and publishes the Stop and Start events.
void power_process_battery_state(Power* power, uint32_t voltage_mv, bool is_charging);

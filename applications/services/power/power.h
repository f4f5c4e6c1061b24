// SPDX-License-Identifier: Apache-2.0
#pragma once

// The power service "PowerSrv": battery charger, battery model, USB Type-C current detection and the USB
// Power Delivery sink, and the paths that switch the device off or restart it.
//
// Every call that answers goes through the service thread and blocks its caller until the thread has
// handled it, so none may be called from an interrupt, from the service thread or from a callback of the
// service's hub (those run in the service thread). A null record is fatal.

#include "cli_command.h"

#include "core/pubsub.h"

#include <stdbool.h>
#include <stdint.h>

#define RECORD_POWER "power"

struct Power;

struct PowerInfo {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge;               // percent, 0-100
    int32_t current_battery;      // mA, positive while charging
    uint32_t current_usb;         // mA drawn from VBUS
    float voltage_battery;        // mV, filtered
    float voltage_usb;            // mV
    float temperature_charger;    // °C, the charger's die
    float temperature_battery;    // the battery thermistor input in percent (see the conversion below)
    uint32_t charge_ilim_usb;     // mA, the USB input current limit
    uint32_t charge_ilim_battery; // mA, the battery charge current
    struct {
        uint8_t charger_status[5]; // raw charger status registers 0x1B-0x1F
        uint8_t charger_fault[2];  // raw fault registers 0x20-0x21
    } debug;
};

struct PowerPdCapabilityInfo {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;       // position in the source's list, from 1
    bool is_fixed;        // false for a programmable supply
};

#define POWER_PD_CAPABILITIES_MAX 7

struct PowerPdInfo {
    uint8_t cap_number;
    uint8_t cc_line;               // 0 none, 1 CC1, 2 CC2
    uint8_t cap_id;                // the position the source accepted, 0 for none
    uint32_t voltage_set;          // mV
    uint32_t current_max;          // mA
    uint32_t passive_mode_current; // mA, what the Type-C pull-up alone allows
    PowerPdCapabilityInfo cap[POWER_PD_CAPABILITIES_MAX];
};

enum PowerEventType : uint8_t {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
};

// Published by value on the hub of power_get_pubsub, from the service thread.
struct PowerEvent {
    PowerEventType type;
};

enum PowerBatteryState : uint8_t {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
};

enum PowerRebootMode : uint8_t {
    PowerRebootHardware = 0,  // the charger restarts the whole device
    PowerRebootNormal = 1,    // co-processor, then the microcontroller
    PowerRebootNormalU5 = 2,  // the microcontroller only
    PowerRebootNormal917 = 3, // the co-processor only; returns
    PowerRebootDfuU5 = 4,     // the microcontroller's built-in DFU boot loader
    PowerRebootDfu917 = 5,    // the co-processor's boot loader; returns
};

// The hub of PowerEvent. Any thread.
KivoPubSub* power_get_pubsub(Power* power);
// Copies the figures. A null info is fatal.
void power_get_info(Power* power, PowerInfo* info);
// Copies the USB Power Delivery figures. A null info is fatal.
void power_get_pd_info(Power* power, PowerPdInfo* info);
// VBUS present.
bool power_is_usb_connected(Power* power);
// A battery is present.
bool power_is_battery_ready(Power* power);
void power_charge_enable(Power* power, bool enable);
// More than 1500 mA is fatal.
void power_set_charge_current(Power* power, uint32_t current_ma);
// Asks the PD sink for that voltage at the most current its capability offers (once the sink runs and a
// battery is present; otherwise nothing happens).
void power_set_pd_mode(Power* power, uint32_t voltage_mv);
// Returns only for the modes that keep the microcontroller running (Normal917, Dfu917).
void power_reboot(Power* power, PowerRebootMode mode);
// While USB power is present: false, nothing done. Otherwise asks the charger to switch the device off
// (does not wait) and returns true.
bool power_off(Power* power);
// The battery temperature in °C from PowerInfo.temperature_battery. Pure; any thread.
float power_get_temperature_battery_celsius(float percent);
// The text of a battery state: "Normal", "Low", "Critical", otherwise "Unknown".
const char* power_battery_state_text(PowerBatteryState state);

// The command "power".
extern "C" void power_cli_command(PipeSide* pipe, KivoString* args, void* context);

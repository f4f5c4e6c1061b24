// SPDX-License-Identifier: Apache-2.0
#pragma once

// Driver of the BQ25798 battery charger. Every call runs on a bus handle that the caller has acquired;
// transfers time out after 50 ms and a failed one makes the call return false.

#include "kivo_hal_i2c.h"

#include <stdbool.h>
#include <stdint.h>

enum Bq25798ChargerStatusChargeStat : uint8_t {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
};

// Status registers 0x1B-0x1F as read.
struct Bq25798ChargerStatus {
    uint8_t reg[5];
};

// Fault registers 0x20-0x21 as read.
struct Bq25798ChargerFault {
    uint8_t reg[2];
};

struct Bq25798AdcValues {
    uint16_t bat_v;     // mV
    int16_t bat_i;      // mA, positive while charging
    uint16_t usb_v;     // mV
    uint16_t usb_i;     // mA
    uint16_t sys_v;     // mV
    float temp_bat_pct; // %
    float temp_charger; // °C
};

enum Bq25798PowerSwitch : uint8_t {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1,
    Bq25798PowerOff = 2,
    Bq25798PowerReset = 3,
};

bool bq25798_status_vbus_present(const Bq25798ChargerStatus* status);
bool bq25798_status_battery_present(const Bq25798ChargerStatus* status);
Bq25798ChargerStatusChargeStat bq25798_status_charge_stat(const Bq25798ChargerStatus* status);

// True when the part information reads as a BQ25798.
bool bq25798_init(const KivoHalI2cBusHandle* handle);
void bq25798_reset(const KivoHalI2cBusHandle* handle);
bool bq25798_set_cfg(const KivoHalI2cBusHandle* handle);
bool bq25798_adc_enable(const KivoHalI2cBusHandle* handle, bool enable);
bool bq25798_get_charger_status(const KivoHalI2cBusHandle* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(const KivoHalI2cBusHandle* handle, Bq25798ChargerFault* fault);
// The four flag registers from 0x22, the first in the low byte.
bool bq25798_get_charger_irq_flags(const KivoHalI2cBusHandle* handle, uint32_t* flags);
bool bq25798_get_adc_values(const KivoHalI2cBusHandle* handle, Bq25798AdcValues* values);
// Above 3300 mA is fatal.
bool bq25798_set_input_current_limit(const KivoHalI2cBusHandle* handle, uint32_t current_ma);
// Above 5000 mA is fatal.
bool bq25798_set_charge_current_limit(const KivoHalI2cBusHandle* handle, uint32_t current_ma);
// Above 4200 mV is fatal.
bool bq25798_set_charge_voltage_limit(const KivoHalI2cBusHandle* handle, uint32_t voltage_mv);
bool bq25798_charge_enable(const KivoHalI2cBusHandle* handle, bool enable);
// A mode above Bq25798PowerReset is fatal.
bool bq25798_power_switch(const KivoHalI2cBusHandle* handle, Bq25798PowerSwitch mode);

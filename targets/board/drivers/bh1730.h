// SPDX-License-Identifier: Apache-2.0
#pragma once

// BH1730FVC digital ambient light sensor: 7-bit address 0x29, every register reached through the command
// byte 0x80 | register. The caller holds the bus (kivo_hal_i2c_acquire) around these calls.

#include "kivo_hal_i2c.h"

#include <stdbool.h>
#include <stdint.h>

#define BH1730_ADDRESS (0x29 << 1) // as the bus layer writes it

#define BH1730_COMMAND 0x80
#define BH1730_REG_CONTROL 0x00
#define BH1730_REG_TIMING 0x01
#define BH1730_REG_GAIN 0x07
#define BH1730_REG_DATA0 0x14 // visible, low byte first
#define BH1730_REG_DATA1 0x16 // infrared, low byte first

#define BH1730_CONTROL_POWER 0x01
#define BH1730_CONTROL_ADC_EN 0x02
#define BH1730_TIMING_102_6MS 0xDA // 38 cycles of 2.7 ms
#define BH1730_GAIN_X1 0x00

#define BH1730_TIMEOUT_MS 50

#ifdef __cplusplus
extern "C" {
#endif

// Power and ADC on, continuous measurement, 102.6 ms integration, gain ×1. false when any write fails.
bool bh1730_init(const KivoHalI2cBusHandle* handle);

// One channel's last conversion. false when the sensor does not answer.
bool bh1730_read_raw_data0(const KivoHalI2cBusHandle* handle, uint16_t* data);
bool bh1730_read_raw_data1(const KivoHalI2cBusHandle* handle, uint16_t* data);

// Both channels in one transfer, turned into lux. false when the sensor does not answer.
bool bh1730_read_lux(const KivoHalI2cBusHandle* handle, float* lux);

// The datasheet's illuminance for gain ×1 and 102.6 ms integration, in single precision.
float bh1730_lux_from_data(uint16_t data0, uint16_t data1);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ambient light sensor (a BH1730FVC on I²C bus 1). Each call holds the bus for its whole register
// sequence and gives up on a transfer after 50 ms. Threads only.

#include "kivo_hal_i2c.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalLightSensorLightWavelength600nm = 0, // channel 0, visible
    KivoHalLightSensorLightWavelength840nm = 1, // channel 1, infrared
} KivoHalLightSensorLightWavelength;

// Powers the sensor up for continuous measurement. false when it does not answer.
bool kivo_hal_light_sensor_init(const KivoHalI2cBusHandle* handle);

// The illuminance in lux from one reading of both channels. false (and `lux` unchanged) when the sensor
// does not answer.
bool kivo_hal_light_sensor_read_lux(const KivoHalI2cBusHandle* handle, float* lux);

// One raw channel. false (and `data` unchanged) when the sensor does not answer; a wavelength other than the
// two above is fatal.
bool kivo_hal_light_sensor_read_raw(const KivoHalI2cBusHandle* handle,
                                    KivoHalLightSensorLightWavelength wavelength, uint16_t* data);

#ifdef __cplusplus
}
#endif

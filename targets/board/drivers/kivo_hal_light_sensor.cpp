// SPDX-License-Identifier: Apache-2.0
// The light sensor of the hardware layer: the BH1730FVC driver with the bus held around each sequence.

#include "kivo_hal_light_sensor.h"

#include "bh1730.h"

#include "core/check.h"

// The result is kept in ok so that the bus is released before returning, whether the writes
// succeeded or failed.
bool kivo_hal_light_sensor_init(const KivoHalI2cBusHandle* handle) {
    kivo_hal_i2c_acquire(handle);
    const bool ok = bh1730_init(handle);
    kivo_hal_i2c_release(handle);
    return ok;
}

bool kivo_hal_light_sensor_read_lux(const KivoHalI2cBusHandle* handle, float* lux) {
    kivo_hal_i2c_acquire(handle);
    const bool ok = bh1730_read_lux(handle, lux);
    kivo_hal_i2c_release(handle);
    return ok;
}

bool kivo_hal_light_sensor_read_raw(const KivoHalI2cBusHandle* handle,
                                    KivoHalLightSensorLightWavelength wavelength, uint16_t* data) {
    // Any other wavelength crashes before the bus is taken, so a failed check never leaves the bus
    // acquired.
    kivo_check(wavelength == KivoHalLightSensorLightWavelength600nm ||
               wavelength == KivoHalLightSensorLightWavelength840nm);
    kivo_hal_i2c_acquire(handle);
    // 600 nm reads channel DATA0 and 840 nm reads DATA1.
    const bool ok = wavelength == KivoHalLightSensorLightWavelength600nm
                        ? bh1730_read_raw_data0(handle, data)
                        : bh1730_read_raw_data1(handle, data);
    kivo_hal_i2c_release(handle);
    return ok;
}

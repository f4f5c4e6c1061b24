// SPDX-License-Identifier: Apache-2.0
#include "bh1730.h"

#include "core/check.h"

namespace {

// The lux value is multiplied by 102.6 and then divided by this time, a factor of about 1.0003.
constexpr float kIntegrationTimeMs = 102.5696F;

bool bh1730_write(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    // Setting the command bit on the register number makes the sensor take the byte as a register
    // address.
    return kivo_hal_i2c_write_reg_8(handle, BH1730_ADDRESS, BH1730_COMMAND | reg, value, BH1730_TIMEOUT_MS);
}

bool bh1730_read(const KivoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    return kivo_hal_i2c_read_mem(handle, BH1730_ADDRESS, BH1730_COMMAND | reg, data, size, BH1730_TIMEOUT_MS);
}

bool bh1730_read_u16(const KivoHalI2cBusHandle* handle, uint8_t reg, uint16_t* data) {
    kivo_check(data != nullptr);
    uint8_t bytes[2] = {};
    if (!bh1730_read(handle, reg, bytes, sizeof(bytes))) {
        return false;
    }
    *data = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

} // namespace

bool bh1730_init(const KivoHalI2cBusHandle* handle) {
    return bh1730_write(handle, BH1730_REG_CONTROL, BH1730_CONTROL_POWER | BH1730_CONTROL_ADC_EN) &&
           bh1730_write(handle, BH1730_REG_TIMING, BH1730_TIMING_102_6MS) &&
           bh1730_write(handle, BH1730_REG_GAIN, BH1730_GAIN_X1);
}

bool bh1730_read_raw_data0(const KivoHalI2cBusHandle* handle, uint16_t* data) {
    return bh1730_read_u16(handle, BH1730_REG_DATA0, data);
}

bool bh1730_read_raw_data1(const KivoHalI2cBusHandle* handle, uint16_t* data) {
    return bh1730_read_u16(handle, BH1730_REG_DATA1, data);
}

bool bh1730_read_lux(const KivoHalI2cBusHandle* handle, float* lux) {
    kivo_check(lux != nullptr);
    // Both channels in one transfer, so that they come from the same conversion.
    uint8_t bytes[4] = {};
    // Four bytes starting at DATA0 (0x14) run through DATA1 (0x16 and 0x17). This relies on the
    // sensor advancing the register address across a multi-byte read.
    if (!bh1730_read(handle, BH1730_REG_DATA0, bytes, sizeof(bytes))) {
        return false;
    }
    const auto data0 = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    const auto data1 = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    *lux = bh1730_lux_from_data(data0, data1);
    return true;
}

float bh1730_lux_from_data(uint16_t data0, uint16_t data1) {
    // Returning early also avoids dividing by zero in the ratio.
    if (data0 == 0) {
        return 0.0F;
    }
    const float d0 = static_cast<float>(data0);
    const float d1 = static_cast<float>(data1);
    const float ratio = d1 / d0;
    float lux = 0.0F;
    // The infrared-to-visible ratio picks the formula. For data0 = 1000 and data1 = 200 the ratio
    // is 0.2, giving 1290 - 546.6 = 743.4 and about 743.6 after scaling. A ratio of 2.13 or more
    // gives 0.
    if (ratio < 0.26F) {
        lux = 1.290F * d0 - 2.733F * d1;
    } else if (ratio < 0.55F) {
        lux = 0.795F * d0 - 0.859F * d1;
    } else if (ratio < 1.09F) {
        lux = 0.510F * d0 - 0.345F * d1;
    } else if (ratio < 2.13F) {
        lux = 0.276F * d0 - 0.130F * d1;
    } else {
        lux = 0.0F;
    }
    lux *= 102.6F;
    lux /= kIntegrationTimeMs;
    return lux;
}

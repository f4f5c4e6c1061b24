// SPDX-License-Identifier: Apache-2.0
// The BH1730FVC driver and the hardware layer over the sensor model on the I²C bus.

#include "bh1730.h"
#include "kivo_hal_light_sensor.h"

#include <bh1730_sensor.h>
#include <device_test.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Before each test the sensor model is reset and attached to the bus, and after it the model is
// detached, so register contents and presence do not carry over between tests.
class Bh1730Test : public ::testing::Test {
  protected:
    void SetUp() override {
        host::light_sensor().reset();
        host::attach_light_sensor(true);
    }
    void TearDown() override { host::attach_light_sensor(false); }

    host::Bh1730Sensor& sensor = host::light_sensor();
    const KivoHalI2cBusHandle* bus = &kivo_hal_i2c_handle_bus1;
};

// The cases pair the last ratio data1/data0 of one band with the first of the next (0.259/0.26,
// 0.549/0.55, 1.089/1.09, 2.129/2.13), and the last ratio gives 0.
TEST(Bh1730Lux, FollowsTheRatioBandsOfTheDatasheet) {
    struct Case {
        uint16_t data0;
        uint16_t data1;
        float lux; // before the integration-time scaling
    };
    const Case cases[] = {
        {0, 0, 0.0F},
        {0, 500, 0.0F}, // no visible light: 0 whatever the infrared says
        {1000, 0, 1290.0F},
        {1000, 259, 1290.0F - 2.733F * 259},
        {1000, 260, 795.0F - 0.859F * 260},
        {1000, 549, 795.0F - 0.859F * 549},
        {1000, 550, 510.0F - 0.345F * 550},
        {1000, 1089, 510.0F - 0.345F * 1089},
        {1000, 1090, 276.0F - 0.130F * 1090},
        {1000, 2129, 276.0F - 0.130F * 2129},
        {1000, 2130, 0.0F},
        {65535, 0, 1.290F * 65535},
    };
    for (const Case& c : cases) {
        // Each expected value is the band formula times the fixed factor 102.6 / 102.5696 the
        // driver applies. For example, 1000/0 expects 1290 · 102.6 / 102.5696.
        EXPECT_FLOAT_EQ(bh1730_lux_from_data(c.data0, c.data1), c.lux * 102.6F / 102.5696F)
            << c.data0 << "/" << c.data1;
    }
}

TEST_F(Bh1730Test, InitSetsContinuousMeasurementAt102msAndGainOne) {
    sensor.set_raw(1000, 0);
    host_test::run_device([&] {
        float lux = -1.0F;
        // Powered down the part converts nothing.
        ASSERT_TRUE(kivo_hal_light_sensor_read_lux(bus, &lux));
        EXPECT_EQ(lux, 0.0F);
        // The same raw 1000/0 reads as 0 lux before init and as the first band's 1290 (scaled)
        // after it.
        ASSERT_TRUE(kivo_hal_light_sensor_init(bus));
        EXPECT_EQ(sensor.reg(host::Bh1730Sensor::kRegControl), 0x03);
        EXPECT_EQ(sensor.reg(host::Bh1730Sensor::kRegTiming), 0xDA);
        EXPECT_EQ(sensor.reg(host::Bh1730Sensor::kRegGain), 0x00);
        ASSERT_TRUE(kivo_hal_light_sensor_read_lux(bus, &lux));
        EXPECT_FLOAT_EQ(lux, 1290.0F * 102.6F / 102.5696F);
    });
}

TEST_F(Bh1730Test, ReadsEachChannelLowByteFirst) {
    // These values have different low and high bytes, so a read with the bytes swapped would fail
    // the comparison.
    sensor.set_raw(0x1234, 0xABCD);
    host_test::run_device([&] {
        ASSERT_TRUE(kivo_hal_light_sensor_init(bus));
        uint16_t visible = 0;
        uint16_t infrared = 0;
        ASSERT_TRUE(kivo_hal_light_sensor_read_raw(bus, KivoHalLightSensorLightWavelength600nm, &visible));
        ASSERT_TRUE(kivo_hal_light_sensor_read_raw(bus, KivoHalLightSensorLightWavelength840nm, &infrared));
        EXPECT_EQ(visible, 0x1234);
        EXPECT_EQ(infrared, 0xABCD);
    });
}

TEST_F(Bh1730Test, AnAbsentSensorFailsEveryCallAndLeavesTheResultsAlone) {
    sensor.set_present(false);
    host_test::run_device([&] {
        EXPECT_FALSE(kivo_hal_light_sensor_init(bus));
        // Both outputs are preset to 42 so that a failed call that writes them anyway shows up.
        float lux = 42.0F;
        uint16_t raw = 42;
        EXPECT_FALSE(kivo_hal_light_sensor_read_lux(bus, &lux));
        EXPECT_FALSE(kivo_hal_light_sensor_read_raw(bus, KivoHalLightSensorLightWavelength600nm, &raw));
        EXPECT_EQ(lux, 42.0F);
        EXPECT_EQ(raw, 42);
        // The bus was released each time: a later caller gets it.
        sensor.set_present(true);
        EXPECT_TRUE(kivo_hal_light_sensor_init(bus));
    });
}

TEST_F(Bh1730Test, ScriptedLuxComesBackThroughTheDriver) {
    host_test::run_device([&] {
        ASSERT_TRUE(kivo_hal_light_sensor_init(bus));
        for (const float lux : {10.0F, 100.0F, 1000.0F, 10000.0F, 50000.0F}) {
            sensor.set_lux(lux);
            float read = 0.0F;
            ASSERT_TRUE(kivo_hal_light_sensor_read_lux(bus, &read));
            // The tolerance is the larger of 1 lux and 0.05 %: ±1 at 10 lux, ±5 at 10000 lux and
            // ±25 at 50000, the last being above the service's top of the scale.
            EXPECT_NEAR(read, lux, std::max(1.0F, lux * 0.0005F)) << lux;
        }
    });
}

} // namespace

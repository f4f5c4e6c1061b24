// SPDX-License-Identifier: Apache-2.0
// The service over the sensor model: readings once a second, events on level changes, a missing sensor.

#include "light_sensor_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using light_sensor_test::levels;
using light_sensor_test::Rig;
using light_sensor_test::run_with_sensor;
using light_sensor_test::SensorOptions;

size_t count_lines(const std::string& log, const std::string& needle) {
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// GIVEN a steady 100 lux THEN the level climbs 1, 2, 3 over the first ticks as the window fills, once a
// second, and then stays quiet.
TEST(LightSensorService, SteadyLightSettlesAtItsLevelAndThenStaysQuiet) {
    SensorOptions options;
    options.lux = 100.0F;
    run_with_sensor(
        [](Rig& rig) {
            kivo_delay_ms(5500);
            EXPECT_NEAR(light_sensor_get_lux(), 100.0F, 1.0F);
            EXPECT_NEAR(light_sensor_get_lux_instant(), 100.0F, 1.0F);
            EXPECT_EQ(light_sensor_get_light_level(), 3);
            kivo_delay_ms(20000);
            const auto events = rig.events();
            ASSERT_EQ(levels(events), (std::vector<uint8_t>{1, 2, 3}));
            for (size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].tick - rig.start_tick, 1000 * (i + 1)) << "event " << i;
            }
        },
        options);
}

TEST(LightSensorService, DarknessIsLevelZeroAnnouncedAtTheFirstTick) {
    run_with_sensor([](Rig& rig) {
        rig.sensor.set_raw(0, 0);
        kivo_delay_ms(10500);
        EXPECT_EQ(light_sensor_get_lux_instant(), 0.0F);
        EXPECT_EQ(light_sensor_get_light_level(), 0);
        // Nothing is announced before the first reading, so the dark room is news once.
        EXPECT_EQ(levels(rig.events()), (std::vector<uint8_t>{0}));
    });
}

// A room bright from the start: the first level is 10 and is announced, or subscribers that started at
// level 0 would stay there.
TEST(LightSensorService, BrightLightFromTheStartIsAnnouncedAtTheFirstTick) {
    SensorOptions options;
    options.lux = 50000.0F;
    run_with_sensor(
        [](Rig& rig) {
            kivo_delay_ms(1500);
            EXPECT_EQ(light_sensor_get_light_level(), LIGHT_SENSOR_LEVEL_MAX);
            EXPECT_EQ(levels(rig.events()), (std::vector<uint8_t>{LIGHT_SENSOR_LEVEL_MAX}));
        },
        options);
}

TEST(LightSensorService, AStepToBrightLightMovesTheLevelOverFiveSeconds) {
    SensorOptions options;
    options.lux = 10.0F;
    run_with_sensor(
        [](Rig& rig) {
            kivo_delay_ms(6500);
            ASSERT_EQ(levels(rig.events()), (std::vector<uint8_t>{0}));
            rig.sensor.set_lux(10000.0F);
            kivo_delay_ms(10000);
            EXPECT_EQ(levels(rig.events()), (std::vector<uint8_t>{0, 8, 9, 10}));
            EXPECT_NEAR(light_sensor_get_lux(), 10000.0F, 5.0F);
        },
        options);
}

TEST(LightSensorService, AbsentSensorIsReportedOnceAndNothingIsPublished) {
    SensorOptions options;
    options.present = false;
    run_with_sensor(
        [](Rig& rig) {
            const size_t transfers = rig.sensor.transfer_count();
            // Even a sensor that turns up later is left alone.
            rig.sensor.set_present(true);
            rig.sensor.set_lux(1000.0F);
            kivo_delay_ms(10500);
            EXPECT_TRUE(rig.events().empty());
            EXPECT_EQ(rig.sensor.transfer_count(), transfers);
            EXPECT_EQ(light_sensor_get_light_level(), 0);
            EXPECT_EQ(light_sensor_get_lux(), 10.0F);
        },
        options);
    const std::string log = host_test::device_log();
    EXPECT_EQ(count_lines(log, "Failed to initialize light sensor"), 1U) << log;
    EXPECT_EQ(count_lines(log, "Failed to read light sensor"), 0U);
}

TEST(LightSensorService, AFailedReadingSkipsThatSecond) {
    SensorOptions options;
    options.lux = 1000.0F;
    run_with_sensor(
        [](Rig& rig) {
            kivo_delay_ms(5500);
            const auto settled = rig.events();
            const float mean = light_sensor_get_lux();
            rig.sensor.set_present(false);
            kivo_delay_ms(3000);
            EXPECT_EQ(rig.events().size(), settled.size());
            EXPECT_EQ(light_sensor_get_lux(), mean);
            EXPECT_EQ(light_sensor_get_light_level(), 7);
            // Back again: the window carries on from where it was.
            rig.sensor.set_present(true);
            rig.sensor.set_raw(0, 0);
            kivo_delay_ms(1000);
            EXPECT_NEAR(light_sensor_get_lux(), mean * 4 / 5, 1.0F);
        },
        options);
    EXPECT_EQ(count_lines(host_test::device_log(), "Failed to read light sensor"), 3U);
}

TEST(LightSensorService, RawChannelsAreReadAtOnce) {
    run_with_sensor([](Rig& rig) {
        rig.sensor.set_raw(321, 45);
        uint16_t visible = 0;
        uint16_t infrared = 0;
        ASSERT_TRUE(light_sensor_get_raw_data(LightSensorLightWavelength600nm, &visible));
        ASSERT_TRUE(light_sensor_get_raw_data(LightSensorLightWavelength840nm, &infrared));
        EXPECT_EQ(visible, 321);
        EXPECT_EQ(infrared, 45);
        rig.sensor.set_present(false);
        EXPECT_FALSE(light_sensor_get_raw_data(LightSensorLightWavelength600nm, &visible));
    });
}

} // namespace

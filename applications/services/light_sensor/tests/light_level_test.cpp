// SPDX-License-Identifier: Apache-2.0
// The window of readings, the level scale and what each output makes of a level.

#include "brightness_levels.h"
#include "light_sensor_data.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(LightLevel, MapsLuxOntoTheLogarithmicScale) {
    struct Case {
        float lux;
        uint8_t level;
    };
    const Case cases[] = {
        {-5.0F, 0},   {0.0F, 0},    {10.0F, 0},     {14.0F, 0}, // 14 lux is 0.49 of a level
        {14.3F, 1},   {31.7F, 2},   {100.0F, 3},    {316.3F, 5},  {1000.0F, 7},
        {3162.0F, 8}, {7000.0F, 9}, {10000.0F, 10}, {1.0e6F, 10}, {NAN, 0},
    };
    host_test::run_device([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(light_sensor_data_map_lux(&light_sensor_data_default_config, c.lux), c.level)
                << c.lux << " lux";
        }
    });
}

TEST(LightLevel, LinearMappingSpreadsTheRangeEvenly) {
    LightSensorDataConfig config = light_sensor_data_default_config;
    config.use_logarithmic_mapping = false;
    host_test::run_device([&] {
        EXPECT_EQ(light_sensor_data_map_lux(&config, 10.0F), 0);
        EXPECT_EQ(light_sensor_data_map_lux(&config, 5005.0F), 5);
        EXPECT_EQ(light_sensor_data_map_lux(&config, 10000.0F), 10);
    });
}

// GIVEN the window as it starts (five 10-lux readings) WHEN the light jumps to 10000 lux THEN the mean
// climbs a fifth of the step per reading and the level follows it.
TEST(LightLevel, WindowAveragesAStepOverFiveReadings) {
    host_test::run_device([] {
        LightSensorData* data = light_sensor_data_alloc(&light_sensor_data_default_config);
        EXPECT_FLOAT_EQ(data->lux_mean, 10.0F);
        EXPECT_EQ(light_sensor_data_update_light_level(data), 0);
        const float means[] = {2008.0F, 4006.0F, 6004.0F, 8002.0F, 10000.0F, 10000.0F};
        const uint8_t levels[] = {8, 9, 9, 10, 10, 10};
        for (size_t i = 0; i < 6; ++i) {
            light_sensor_data_add_measurement(data, 10000.0F);
            EXPECT_FLOAT_EQ(data->lux_instant, 10000.0F);
            EXPECT_FLOAT_EQ(data->lux_mean, means[i]) << "reading " << i;
            EXPECT_EQ(light_sensor_data_update_light_level(data), levels[i]) << "reading " << i;
        }
        // And back down: the oldest reading leaves the window first.
        light_sensor_data_add_measurement(data, 10.0F);
        EXPECT_FLOAT_EQ(data->lux_mean, 8002.0F);
        light_sensor_data_free(data);
    });
}

TEST(LightLevel, OutputsFollowTheLevel) {
    const uint8_t front[11] = {25, 25, 28, 31, 37, 43, 52, 61, 73, 85, 100};
    const uint8_t lights[11] = {5, 13, 22, 30, 39, 47, 56, 64, 73, 81, 90};
    for (uint8_t level = 0; level <= 10; ++level) {
        EXPECT_EQ(brightness_front_display_auto_percent(level), front[level]) << "level " << int(level);
        EXPECT_EQ(brightness_status_lights_auto(level), lights[level]) << "level " << int(level);
        const auto contrast =
            static_cast<unsigned>(std::pow(1.3242648F, static_cast<float>(level)) * 7.1433773F);
        EXPECT_EQ(brightness_back_display_auto_contrast(level), std::min(contrast, 118U))
            << "level " << int(level);
    }
    EXPECT_EQ(brightness_back_display_auto_contrast(0), 7);
    EXPECT_EQ(brightness_back_display_auto_contrast(10), 118);
    // Levels above the scale count as its top.
    EXPECT_EQ(brightness_front_display_auto_percent(200), 100);
    EXPECT_EQ(brightness_back_display_auto_contrast(200), 118);
    EXPECT_EQ(brightness_status_lights_auto(200), 90);
    // A manual back display value is spread over the contrast range 1 … 118.
    EXPECT_EQ(brightness_back_display_manual_contrast(0), 1);
    EXPECT_EQ(brightness_back_display_manual_contrast(50), 59);
    EXPECT_EQ(brightness_back_display_manual_contrast(100), 118);
    EXPECT_EQ(brightness_back_display_manual_contrast(254), 118);
}

} // namespace

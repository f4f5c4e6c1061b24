// SPDX-License-Identifier: Apache-2.0
// Brightness: the stored setting, the calls and the light level, seen as the greyscale the LED drivers hold.

#include "front_display_test_fixture.h"

#include "core/kernel.h"

#include <bh1730_sensor.h>

#include <gtest/gtest.h>

namespace {

using namespace front_display_test;

// The greyscale of a white pixel at a brightness percent: the top of the gamma table.
uint16_t white_at(unsigned percent) {
    return static_cast<uint16_t>(percent * 65535 / 100);
}

std::vector<uint8_t> white_frame() {
    return make_frame([](int, int) { return Rgb{255, 255, 255}; });
}

bool white_shows_at(Rig& rig, unsigned percent, uint32_t timeout = 100) {
    return wait_until([&] { return rig.panel.greyscale(5, 5)[0] == white_at(percent); }, timeout);
}

TEST(FrontDisplayBrightness, PercentOfSettingAndLightLevel) {
    const uint8_t by_level[] = {25, 25, 28, 31, 37, 43, 52, 61, 73, 85, 100, 100, 100};
    for (uint8_t level = 0; level < sizeof(by_level); ++level) {
        EXPECT_EQ(front_display_get_brightness(FRONT_DISPLAY_BRIGHTNESS_AUTO, level), by_level[level])
            << int(level);
    }
    EXPECT_EQ(front_display_get_brightness(FRONT_DISPLAY_BRIGHTNESS_AUTO, 255), 100);
    struct Case {
        uint8_t setting, expected;
    };
    for (const Case& c : {Case{0, 0}, Case{37, 37}, Case{100, 100}, Case{101, 100}, Case{254, 100}}) {
        EXPECT_EQ(front_display_get_brightness(c.setting, 10), c.expected) << int(c.setting);
        EXPECT_EQ(front_display_get_brightness(c.setting, 0), c.expected) << int(c.setting);
    }
}

// In the dark (light level 0) automatic brightness is 25 %.
TEST(FrontDisplayBrightness, StoredSetting_IsReadAtStart_OutOfRangeValuesAreSafe) {
    struct Case {
        std::optional<std::string> config;
        uint8_t setting;
        unsigned percent;
    };
    const Case cases[] = {
        {std::nullopt, 255, 25},
        {"{\"brightness\":40}", 40, 40},
        {"{\"brightness\":150}", 100, 100},
        {"{\"brightness\":255}", 255, 25},
        {"{\"brightness\":-3}", 255, 25},
        {"{\"brightness\":300}", 255, 25},
        {"{\"brightness\":\"high\"}", 255, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.value_or("no file"));
        Options options;
        options.config = c.config;
        run_with_display(
            [&](Rig& rig) {
                EXPECT_EQ(front_display_get_brightness_setting(rig.display), c.setting);
                const auto frame = white_frame();
                front_display_draw(rig.display, frame.data());
                EXPECT_TRUE(white_shows_at(rig, c.percent));
            },
            options);
    }
}

TEST(FrontDisplayBrightness, SetBrightness_IsSavedAndResendsTheFrame_DarkerAtLowerBrightness) {
    run_with_display([](Rig& rig) {
        const auto frame = white_frame();
        front_display_draw(rig.display, frame.data());
        ASSERT_TRUE(white_shows_at(rig, 100));
        EXPECT_EQ(pixel_of(rig.panel.picture(), 5, 5).r, 255);

        front_display_set_brightness(rig.display, 60);
        EXPECT_TRUE(white_shows_at(rig, 60));
        EXPECT_EQ(front_display_get_brightness_setting(rig.display), 60);
        const Rgb dimmed = pixel_of(rig.panel.picture(), 5, 5);
        EXPECT_LT(dimmed.r, 255);
        EXPECT_GT(dimmed.r, 200);
        EXPECT_NE(stored_config().find("\"brightness\":\t60"), std::string::npos) << stored_config();

        front_display_set_brightness(rig.display, 200);
        EXPECT_TRUE(white_shows_at(rig, 100));
        EXPECT_EQ(front_display_get_brightness_setting(rig.display), 100);

        front_display_set_brightness(rig.display, FRONT_DISPLAY_BRIGHTNESS_AUTO);
        EXPECT_TRUE(white_shows_at(rig, 25));
        EXPECT_EQ(front_display_get_brightness_setting(rig.display), FRONT_DISPLAY_BRIGHTNESS_AUTO);
    });
    EXPECT_NE(stored_config().find("255"), std::string::npos) << stored_config();
}

// GIVEN bright sunlight measured before the display starts: the sensor's first level is 10, which it does not
// announce (it counts as unchanged) THEN the display starts from that level; later changes follow the hub.
TEST(FrontDisplayBrightness, Automatic_StartsFromTheMeasuredLevel_ThenFollowsItsChanges) {
    Options options;
    options.config = std::nullopt;
    options.lux = 50000.0F;
    options.sensor_first = true;
    run_with_display(
        [](Rig& rig) {
            const auto frame = white_frame();
            front_display_draw(rig.display, frame.data());
            EXPECT_TRUE(white_shows_at(rig, 100));
            host::light_sensor().set_lux(100.0F); // level 3 once the window has filled
            EXPECT_TRUE(white_shows_at(rig, 31, 8000));
        },
        options);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The panel contrast from the light level or a fixed brightness, the stored setting, and values stored
// badly.

#include "back_display_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

namespace {

using back_display_test::BackDisplayOptions;
using back_display_test::Rig;
using back_display_test::run_with_back_display;
using back_display_test::stored_brightness;
using back_display_test::wait_until;

size_t contrast_commands(Rig& rig) {
    size_t count = 0;
    for (const host::OledController::Command& command : rig.oled.commands()) {
        count += command.bytes[0] == 0x81 ? 1 : 0;
    }
    return count;
}

BackDisplayOptions with_config(const std::string& config) {
    BackDisplayOptions options;
    options.config = config;
    return options;
}

TEST(BackDisplayBrightness, AutomaticContrastFollowsTheLightLevel) {
    run_with_back_display([](Rig& rig) {
        // Level 0 until the light sensor says otherwise.
        ASSERT_TRUE(rig.wait_contrast(7));
        EXPECT_EQ(back_display_get_brightness(rig.display), BACK_DISPLAY_BRIGHTNESS_AUTO);
        const struct {
            uint8_t level;
            uint8_t contrast;
        } cases[] = {{10, 118}, {3, 16}, {0, 7}, {7, 51}, {1, 9}, {12, 118}};
        for (const auto& c : cases) {
            rig.publish_level(c.level);
            EXPECT_TRUE(rig.wait_contrast(c.contrast)) << "level " << int(c.level);
        }
    });
    EXPECT_EQ(stored_brightness(), BACK_DISPLAY_BRIGHTNESS_AUTO); // the default, written at start
}

TEST(BackDisplayBrightness, FixedBrightnessSetsTheContrastIgnoresTheLightAndIsSaved) {
    run_with_back_display([](Rig& rig) {
        ASSERT_TRUE(rig.wait_contrast(7));
        const struct {
            uint8_t brightness;
            uint8_t contrast;
        } cases[] = {{50, 59}, {0, 1}, {100, 118}, {200, 118}, {1, 2}};
        for (const auto& c : cases) {
            back_display_set_brightness(rig.display, c.brightness);
            EXPECT_EQ(back_display_get_brightness(rig.display), c.brightness);
            EXPECT_TRUE(rig.wait_contrast(c.contrast)) << "brightness " << int(c.brightness);
        }

        // A new light level is applied again, and changes nothing while the brightness is fixed.
        const size_t sent = contrast_commands(rig);
        rig.publish_level(10);
        ASSERT_TRUE(wait_until([&] { return contrast_commands(rig) > sent; }, 100));
        EXPECT_EQ(rig.oled.contrast(), 2);

        // Back to automatic: the last level counts at once.
        back_display_set_brightness(rig.display, BACK_DISPLAY_BRIGHTNESS_AUTO);
        EXPECT_TRUE(rig.wait_contrast(118));
        back_display_set_brightness(rig.display, 40);
        ASSERT_TRUE(rig.wait_contrast(47));
        kivo_delay_ms(100); // the file is written after the contrast went out
    });
    EXPECT_EQ(stored_brightness(), 40);
}

TEST(BackDisplayBrightness, StoredBrightnessIsUsedAtStartAndBadValuesMeanAutomatic) {
    const struct {
        const char* config;
        uint8_t brightness;
        uint8_t contrast;
    } cases[] = {
        {R"({"brightness": 0})", 0, 1},
        {R"({"brightness": 100})", 100, 118},
        {R"({"brightness": 150})", 150, 118},
        {R"({"brightness": 300})", 255, 7},
        {R"({"brightness": -4})", 255, 7},
        {R"({"brightness": "high"})", 255, 7},
        {"not json", 255, 7},
    };
    for (const auto& c : cases) {
        run_with_back_display(
            [&](Rig& rig) {
                EXPECT_EQ(back_display_get_brightness(rig.display), c.brightness) << c.config;
                EXPECT_TRUE(rig.wait_contrast(c.contrast)) << c.config;
            },
            with_config(c.config));
    }
}

} // namespace

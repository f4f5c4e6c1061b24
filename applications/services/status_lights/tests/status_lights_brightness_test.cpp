// SPDX-License-Identifier: Apache-2.0
// The stored brightness, the automatic brightness from the light level, and stored values that are bad.

#include "status_lights_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using status_lights_test::LightsOptions;
using status_lights_test::Rig;
using status_lights_test::run_with_lights;
using status_lights_test::stored_config;

// The number stored under "brightness", or -1000 when there is none.
int stored_brightness() {
    // A simple lookup: atoi reads the text after the first colon that follows the key, so a
    // non-numeric value gives 0.
    const std::string text = stored_config();
    const size_t key = text.find("\"brightness\"");
    if (key == std::string::npos) {
        return -1000;
    }
    size_t at = text.find(':', key);
    if (at == std::string::npos) {
        return -1000;
    }
    return std::atoi(text.c_str() + at + 1);
}

LightsOptions with_config(const std::string& config) {
    LightsOptions options;
    options.config = config;
    return options;
}

TEST(StatusLightsBrightness, AutomaticBrightnessFollowsEachLevelChange) {
    run_with_lights([](Rig& rig) {
        // The boot command comes first: with no settings file the service is automatic at level 0,
        // which is 5 %.
        ASSERT_TRUE(rig.wait_for_commands(1));
        const uint8_t levels[] = {10, 5, 1, 0, 10};
        for (const uint8_t level : levels) {
            rig.publish_level(level);
        }
        // The boot command plus five levels make six commands. The repeated level 10 is sent
        // again, because each update in automatic mode produces a command.
        ASSERT_TRUE(rig.wait_for_commands(6));
        const std::vector<float> expected = {0.05F, 0.90F, 0.47F, 0.13F, 0.05F, 0.90F};
        const std::vector<float> got = rig.brightnesses();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i], expected[i]) << "command " << i;
        }
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 255);
    });
}

TEST(StatusLightsBrightness, StoredManualBrightnessIsSentOnceAndIgnoresTheLightLevel) {
    run_with_lights(
        [](Rig& rig) {
            ASSERT_TRUE(rig.wait_for_commands(1));
            rig.publish_level(10);
            rig.publish_level(3);
            // Handled in order: once the getter returns both updates were seen.
            EXPECT_EQ(status_lights_get_brightness(rig.lights), 40);
            // The pause gives any stray level-based command time to arrive before the count is
            // checked.
            kivo_delay_ms(100);
            const std::vector<float> got = rig.brightnesses();
            // Only the boot command, 0.40, was sent; levels 10 and 3 produced nothing.
            ASSERT_EQ(got.size(), 1U);
            EXPECT_FLOAT_EQ(got[0], 0.40F);
        },
        with_config(R"({"brightness": 40})"));
}

TEST(StatusLightsBrightness, SettingIsSentAndSavedAndAutoReturnsToTheLevel) {
    run_with_lights([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_commands(1));
        rig.publish_level(8);
        status_lights_set_brightness(rig.lights, 100);
        status_lights_set_brightness(rig.lights, 0);
        // Waits for both sets to be handled before switching back to automatic.
        ASSERT_EQ(status_lights_get_brightness(rig.lights), 0);
        // Back to automatic: the last level received counts at once.
        status_lights_set_brightness(rig.lights, 255);
        ASSERT_TRUE(rig.wait_for_commands(5));
        // Boot gives 5 %, level 8 gives 73 %, then 100 and 0 are sent as set. Finally automatic
        // applies the remembered level 8, giving 73 % again.
        const std::vector<float> expected = {0.05F, 0.73F, 1.0F, 0.0F, 0.73F};
        const std::vector<float> got = rig.brightnesses();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i], expected[i]) << "command " << i;
        }
        status_lights_set_brightness(rig.lights, 60);
        // The getter also makes sure the save of 60 is done before the run ends and the file is
        // read.
        EXPECT_EQ(status_lights_get_brightness(rig.lights), 60);
    });
    EXPECT_EQ(stored_brightness(), 60) << stored_config();
}

// GIVEN a settings file whose brightness is neither 0 … 100 nor 255 THEN the service starts in automatic
// mode, says so, and stores 255 over the bad value.
TEST(StatusLightsBrightness, BadStoredBrightnessMeansAutomatic) {
    // Covers numbers out of range, a value too large for an int, and a string. Each must end in
    // automatic mode.
    const char* const configs[] = {
        R"({"brightness": 101})", R"({"brightness": 254})",  R"({"brightness": -1})",
        R"({"brightness": 256})", R"({"brightness": 1e12})", R"({"brightness": "bright"})",
    };
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        run_with_lights(
            [](Rig& rig) {
                ASSERT_TRUE(rig.wait_for_commands(1));
                EXPECT_EQ(status_lights_get_brightness(rig.lights), 255);
                rig.publish_level(10);
                ASSERT_TRUE(rig.wait_for_commands(2));
                const std::vector<float> got = rig.brightnesses();
                ASSERT_EQ(got.size(), 2U);
                EXPECT_FLOAT_EQ(got[0], 0.05F);
                EXPECT_FLOAT_EQ(got[1], 0.90F);
            },
            with_config(config));
        // The boot message is saved with do_save, so the bad value is overwritten with 255.
        EXPECT_EQ(stored_brightness(), 255) << stored_config();
    }
}

TEST(StatusLightsBrightnessDeathTest, BrightnessBetweenHundredAndAutoIsFatal) {
    // The threadsafe style re-runs the test binary for the death check, which suits the service
    // threads running beside the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_with_lights([](Rig& rig) { status_lights_set_brightness(rig.lights, 101); }),
                ::testing::ExitedWithCode(86), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

} // namespace

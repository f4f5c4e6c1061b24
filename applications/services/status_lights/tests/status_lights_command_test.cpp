// SPDX-License-Identifier: Apache-2.0
// The 12-byte commands as the co-processor receives them.

#include "status_lights_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using coproc::LightColor;
using coproc::LightCommand;
using coproc::LightPreset;
using status_lights_test::Rig;
using status_lights_test::run_with_lights;

std::vector<uint8_t> brightness_bytes(float fraction) {
    std::vector<uint8_t> bytes(12, 0);
    std::memcpy(bytes.data(), &fraction, sizeof(fraction));
    bytes[8] = 1;
    return bytes;
}

TEST(StatusLightsCommand, SetBrightnessIsAFloatFractionThenIdOne) {
    run_with_lights([](Rig& rig) {
        // No settings file: automatic, and at light level 0 that is 5 %.
        ASSERT_TRUE(rig.wait_for_commands(1));
        const auto payloads = rig.coproc.payloads();
        ASSERT_EQ(payloads.size(), 1U);
        EXPECT_EQ(payloads[0], brightness_bytes(5 * 0.01F));
        EXPECT_FLOAT_EQ(rig.coproc.model.state().brightness.value_or(-1.0F), 0.05F);
    });
}

// GIVEN presets with colours whose bytes all differ THEN each arrives as preset, b, g, r, a, three zero
// bytes and id 0, and the Off preset keeps the caller's colour.
TEST(StatusLightsCommand, RunPresetCarriesPresetThenColourBytesBgra) {
    run_with_lights([](Rig& rig) {
        ASSERT_TRUE(rig.wait_for_commands(1));
        status_lights_run_preset(rig.lights, StatusLightsPresetBlink, 0x80402010);
        status_lights_run_preset(rig.lights, StatusLightsPresetOff, 0xFFFFFFFF);
        status_lights_run_preset(rig.lights, StatusLightsPresetRainbowGradient, 0x01020304);
        ASSERT_TRUE(rig.wait_for_commands(4));
        const auto payloads = rig.coproc.payloads();
        ASSERT_EQ(payloads.size(), 4U);
        EXPECT_EQ(payloads[1], (std::vector<uint8_t>{4, 0x10, 0x20, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(payloads[2], (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(payloads[3], (std::vector<uint8_t>{3, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0}));

        const auto history = rig.coproc.model.history();
        ASSERT_EQ(history.size(), 4U);
        EXPECT_EQ(history[1].id, LightCommand::Id::RunPreset);
        EXPECT_EQ(history[1].preset, LightPreset::Blink);
        EXPECT_EQ(history[1].color, (LightColor{0x10, 0x20, 0x40, 0x80}));
        EXPECT_EQ(history[2].preset, LightPreset::Off);
        EXPECT_EQ(rig.coproc.model.rejected_count(), 0U);
        // A preset leaves the brightness alone.
        EXPECT_EQ(rig.brightnesses().size(), 1U);
    });
}

TEST(StatusLightsCommandDeathTest, PresetBeyondBlinkIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_with_lights([](Rig& rig) { status_lights_run_preset(rig.lights, StatusLightsPresetsCount, 0); }),
        ::testing::ExitedWithCode(86), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

} // namespace

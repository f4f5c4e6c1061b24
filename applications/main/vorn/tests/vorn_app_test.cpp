// SPDX-License-Identifier: Apache-2.0
#include "vorn_app_test_fixture.h"

#include <audio_output.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using coproc::LightPreset;

// Demo mode counts a 5-minute phase down in about fifteen seconds.
std::string settings(const char* mode, int time, int cycles, bool autostart = false, int work = 5,
                     int rest = 5) {
    return std::string(R"({"version": 0, "timer": {"mode": ")") + mode + R"(", "time": )" +
           std::to_string(time) + R"(, "work_time": )" + std::to_string(work) + R"(, "rest_time": )" +
           std::to_string(rest) + R"(, "cycle_count": )" + std::to_string(cycles) +
           R"(, "enable_autostart": )" + (autostart ? "true" : "false") + R"(, "enable_demo_mode": true}})";
}

bool lights_are(vorn_app_test::Rig& rig, LightPreset preset, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
    const coproc::LightsState state = rig.lights.state();
    return state.preset == preset &&
           (preset == LightPreset::Off || (state.color.r == r && state.color.g == g && state.color.b == b));
}

bool lights_work(vorn_app_test::Rig& rig) {
    return lights_are(rig, LightPreset::StaticColor, 0x96, 0x00, 0x00);
}
bool lights_rest(vorn_app_test::Rig& rig) {
    return lights_are(rig, LightPreset::StaticColor, 0x0A, 0x96, 0x05);
}
bool lights_off(vorn_app_test::Rig& rig) {
    return lights_are(rig, LightPreset::Off);
}

TEST(VornApp, FirstStart_WritesTheEngineDefaults) {
    vorn_app_test::run_with_app([](vorn_app_test::Rig& rig) {
        EXPECT_TRUE(rig.wait_until([&] { return !vorn_app_test::stored_settings().empty(); }));
        EXPECT_TRUE(lights_off(rig));
        EXPECT_FALSE(rig.matter.switch_state());
    });
    const std::string file = vorn_app_test::stored_settings();
    for (const char* expected : {"\"mode\":\t\"interval\"", "\"work_time\":\t20", "\"rest_time\":\t5",
                                 "\"cycle_count\":\t3", "\"version\":\t0"}) {
        EXPECT_NE(file.find(expected), std::string::npos) << expected << " in " << file;
    }
}

// A Simple session: the lights and the Matter switch follow the phase and the pause, the last seconds tick
// and the end sounds, and the scene moves on with both off.
TEST(VornApp, SimpleSession_LightsMatterAndSoundsFollowThePhase) {
    vorn_app_test::Options options;
    options.settings = settings("simple", 5, 3);
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            rig.click(InputKeyOk); // the start menu's first entry
            ASSERT_TRUE(rig.wait_until([&] { return lights_work(rig) && rig.matter.switch_state(); }));

            rig.click(InputKeyStart); // pause
            EXPECT_TRUE(rig.wait_until([&] { return lights_off(rig) && !rig.matter.switch_state(); }));
            rig.click(InputKeyBack); // only resumes
            EXPECT_TRUE(rig.wait_until([&] { return lights_work(rig) && rig.matter.switch_state(); }));

            const size_t before = rig.played_samples();
            ASSERT_TRUE(rig.wait_until([&] { return lights_off(rig); }, 30000));
            EXPECT_FALSE(rig.matter.switch_state());
            EXPECT_GT(rig.played_samples(), before);
        },
        options);
}

// After an Interval work phase without autostart the progress screen shows the work lights, the next
// screen waits, and releasing Start runs the rest phase with the rest lights.
TEST(VornApp, IntervalWorkEnd_ProgressThenRestPhaseOnStart) {
    vorn_app_test::Options options;
    options.settings = settings("interval", 5, 2);
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            rig.click(InputKeyOk); // overview, then the timer after 2.25 s
            ASSERT_TRUE(rig.wait_until([&] { return lights_work(rig) && rig.matter.switch_state(); }));
            // The phase ends; 1 s later the progress screen keeps the work lights but not the switch.
            ASSERT_TRUE(rig.wait_until([&] { return !rig.matter.switch_state(); }, 30000));
            EXPECT_TRUE(lights_work(rig));
            // 4 s later the next screen: lights off.
            ASSERT_TRUE(rig.wait_until([&] { return lights_off(rig); }, 6000));
            rig.wait_ms(100); // the progress screen puts the lights out before the next one takes keys
            rig.click(InputKeyStart);
            EXPECT_TRUE(rig.wait_until([&] { return lights_rest(rig); }));
            EXPECT_FALSE(rig.matter.switch_state());
        },
        options);
}

// Leaving an Interval sequence from the progress screen keeps it in the engine; switching to Simple mode
// in the setup and starting again must begin a new Simple phase rather than resume the held rest phase in
// a mode that has none.
TEST(VornApp, ModeChangedWhileARestPhaseIsHeld_NewSequenceStarts) {
    vorn_app_test::Options options;
    options.settings = settings("interval", 5, 2);
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            rig.click(InputKeyOk);
            ASSERT_TRUE(rig.wait_until([&] { return lights_work(rig); }));
            ASSERT_TRUE(rig.wait_until([&] { return !rig.matter.switch_state(); }, 30000)); // progress
            rig.click(InputKeyBack);                                                        // start menu
            ASSERT_TRUE(rig.wait_until([&] { return lights_off(rig); }));

            rig.click(InputKeyUp); // Setup
            rig.click(InputKeyOk);
            rig.click(InputKeyOk);   // Timer settings
            rig.click(InputKeyOk);   // edit the mode: Interval
            rig.click(InputKeyDown); // Simple
            rig.click(InputKeyOk);
            rig.click(InputKeyBack); // saved, back to the setup menu
            rig.click(InputKeyBack); // start menu
            rig.click(InputKeyDown); // Start entry
            rig.click(InputKeyOk);
            EXPECT_TRUE(rig.wait_until([&] { return lights_work(rig) && rig.matter.switch_state(); }));
        },
        options);
    EXPECT_NE(vorn_app_test::stored_settings().find("\"mode\":\t\"simple\""), std::string::npos)
        << vorn_app_test::stored_settings();
}

// Values off the editors' grid in the file (a 7-minute phase, a cycle count of 0) open in the timer setup
// on the grid and are saved so.
TEST(VornApp, SetupTimer_FileValuesOffTheGrid_ShownOnTheGridAndSaved) {
    vorn_app_test::Options options;
    options.settings = settings("simple", 7, 0);
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            rig.click(InputKeyUp); // Setup
            rig.click(InputKeyOk);
            rig.click(InputKeyOk); // Timer settings
            rig.click(InputKeyBack);
            rig.click(InputKeyBack);
            rig.wait_ms(100);
        },
        options);
    const std::string file = vorn_app_test::stored_settings();
    EXPECT_NE(file.find("\"time\":\t5"), std::string::npos) << file;
    EXPECT_NE(file.find("\"cycle_count\":\t2"), std::string::npos) << file;
}

} // namespace

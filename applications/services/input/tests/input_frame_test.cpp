// SPDX-License-Identifier: Apache-2.0
// Frames from the co-processor on the input channel, byte by byte, and what they become.

#include "input_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using input_test::describe;
using input_test::Received;
using input_test::Rig;
using input_test::run_with_input;
using input_test::send_frame;
using Frame = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

namespace {

// Sends raw payloads on the input channel and checks what the input service publishes, through
// describe(), and its absolute state afterwards. Each FrameCase row lists frames, sent 10 ticks
// apart, with the expected event lines and final state, and InputFrames runs each row in a fresh
// run_with_input. The first byte picks the device: 0 buttons, 1 switch, 2 encoder, other values
// nothing. Each malformed frame must make the whole device run exit with code 86 and the row's
// message. AbsoluteStateWhileBackIsHeld reads the button mask while Back is down and after
// release.
struct FrameCase {
    const char* name;
    std::vector<Frame> frames; // sent 10 ms apart
    Lines events;
    InputAbsoluteState state; // afterwards
};

void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.name;
}

class InputFrames : public testing::TestWithParam<FrameCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Devices, InputFrames,
    testing::Values(
        // Each switch move is a click of the new position's key.
        FrameCase{"switch_apps",
                  {{1, 0, 3, 0}},
                  {"Press Apps #1", "Short Apps #1", "Release Apps #1"},
                  {0, InputSwitchPositionApps}},
        FrameCase{"switch_settings_then_vorn",
                  {{1, 0, 4, 0}, {1, 0, 0, 0}},
                  {"Press Settings #1", "Short Settings #1", "Release Settings #1", "Press Vorn #2",
                   "Short Vorn #2", "Release Vorn #2"},
                  {0, InputSwitchPositionVorn}},
        // One click per frame whatever the magnitude; zero counts as down.
        FrameCase{"encoder_plus2_minus1",
                  {{2, 0, 2, 0}, {2, 0, 0xFF, 0xFF}},
                  {"Press Up #1", "Short Up #1", "Release Up #1", "Press Down #2", "Short Down #2",
                   "Release Down #2"},
                  {0, InputSwitchPositionVorn}},
        FrameCase{"encoder_256_zero_min",
                  {{2, 0, 0x00, 0x01}, {2, 0, 0, 0}, {2, 0, 0x00, 0x80}},
                  {"Press Up #1", "Short Up #1", "Release Up #1", "Press Down #2", "Short Down #2",
                   "Release Down #2", "Press Down #3", "Short Down #3", "Release Down #3"},
                  {0, InputSwitchPositionVorn}},
        // Button numbers count from Ok; the release of a held button ends its press.
        FrameCase{"buttons",
                  {{0, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}, {0, 0, 2, 1}},
                  {"Press Ok #1", "Press Start #2", "Short Ok #1", "Release Ok #1", "Short Start #2",
                   "Release Start #2"},
                  {0, InputSwitchPositionVorn}},
        FrameCase{
            "unknown_devices_ignored", {{3, 0, 0, 0}, {0xFF, 0, 1, 0}}, {}, {0, InputSwitchPositionVorn}}));

TEST_P(InputFrames, FramesBecomeKeyActivity) {
    const FrameCase& c = GetParam();
    std::vector<Received> received;
    InputAbsoluteState state = {};
    run_with_input([&](Rig& rig) {
        for (const Frame& frame : c.frames) {
            ASSERT_TRUE(send_frame(rig, frame));
            kivo_delay_tick(10);
        }
        received = rig.events.collect();
        state = input_get_absolute_state(rig.input);
    });
    EXPECT_EQ(describe(received), c.events);
    EXPECT_EQ(state.buttons, c.state.buttons);
    EXPECT_EQ(state.switch_position, c.state.switch_position);
}

TEST(InputFrames, AbsoluteStateWhileBackIsHeld) {
    InputAbsoluteState held = {}, released = {};
    run_with_input([&](Rig& rig) {
        ASSERT_TRUE(rig.keys.press(coproc::KeysService::Button::Back));
        ASSERT_EQ(rig.events.collect(10).size(), 1u);
        held = input_get_absolute_state(rig.input);
        ASSERT_TRUE(rig.keys.release(coproc::KeysService::Button::Back));
        ASSERT_EQ(rig.events.collect(10).size(), 2u);
        released = input_get_absolute_state(rig.input);
    });
    EXPECT_EQ(held.buttons, InputButtonMaskBack);
    EXPECT_EQ(released.buttons, 0);
}

// ---- A co-processor that breaks the protocol ------------------------------------------------------------

namespace {

struct BadFrameCase {
    const char* name;
    Frame frame;
    const char* message;
};

void PrintTo(const BadFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class InputBadFrameDeathTest : public testing::TestWithParam<BadFrameCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Frames, InputBadFrameDeathTest,
                         testing::Values(BadFrameCase{"short", {0, 0, 0}, "Bad input frame size"},
                                         BadFrameCase{"long", {0, 0, 0, 0, 0}, "Bad input frame size"},
                                         BadFrameCase{"button_3", {0, 0, 3, 0}, "Bad input button"},
                                         BadFrameCase{"action_2", {0, 0, 1, 2}, "Bad input action"},
                                         BadFrameCase{"switch_5", {1, 0, 5, 0}, "Bad switch position"}));

TEST_P(InputBadFrameDeathTest, IsFatal) {
    const BadFrameCase& c = GetParam();
    EXPECT_EXIT(run_with_input([&](Rig& rig) {
                    ASSERT_TRUE(send_frame(rig, c.frame));
                    kivo_delay_ms(100);
                }),
                testing::ExitedWithCode(86), c.message);
}

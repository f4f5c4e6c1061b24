// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "status_lights_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using coproc::LightColor;
using coproc::LightCommand;
using coproc::LightPreset;
using coproc::StatusLightsService;
using Bytes = std::vector<uint8_t>;

// Builds a 12-byte command: preset at byte 0, colour bytes b, g, r, a at bytes 1 to 4, and command
// id 0, RunPreset, at byte 8.
Bytes run_preset(uint8_t preset, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    return {preset, b, g, r, a, 0, 0, 0, 0, 0, 0, 0};
}

// The float is copied in host byte order into bytes 0 to 3, and id 1, SetBrightness, goes at byte
// 8.
Bytes set_brightness(float fraction) {
    Bytes command(12, 0);
    std::memcpy(command.data(), &fraction, sizeof(fraction));
    command[8] = 1;
    return command;
}

class StatusLightsServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        m_lights.attach(m_capture.fn());
        m_lights.set_listener([this](const std::string& summary) { m_summaries.push_back(summary); });
    }
    void feed(const Bytes& command) { m_lights.on_frame(command.data(), command.size()); }

    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
    StatusLightsService m_lights{m_log.fn()};
    std::vector<std::string> m_summaries;
};

TEST_F(StatusLightsServiceTest, CommandsSetStateInOrder) {
    // The device's "status_lights 255 0 0": static colour, colour bytes b, g, r, a = 0, 0, 255, 255.
    feed(run_preset(1, 0, 0, 255, 255));
    feed(set_brightness(0.40F));
    // Preset 4 is Blink. Its colour replaces the earlier red, while brightness stays at 0.40.
    feed(run_preset(4, 0x10, 0x20, 0x30, 0x80));

    const coproc::LightsState state = m_lights.state();
    EXPECT_EQ(state.preset, LightPreset::Blink);
    EXPECT_EQ(state.color, (LightColor{0x10, 0x20, 0x30, 0x80}));
    ASSERT_TRUE(state.brightness.has_value());
    EXPECT_FLOAT_EQ(*state.brightness, 0.40F);

    const std::deque<LightCommand> history = m_lights.history();
    ASSERT_EQ(history.size(), 3U);
    EXPECT_EQ(history[0],
              (LightCommand{LightCommand::Id::RunPreset, LightPreset::StaticColor, {0, 0, 255, 255}, 0}));
    EXPECT_EQ(history[1].id, LightCommand::Id::SetBrightness);
    EXPECT_FLOAT_EQ(history[1].brightness, 0.40F);
    EXPECT_EQ(history[2].preset, LightPreset::Blink);

    // Summaries show the colour as #RRGGBB from the r, g and b bytes, so b 0x10, g 0x20, r 0x30
    // gives #302010, and brightness as a percentage, so 0.40 gives 40%. One summary is sent per
    // command that changed the state.
    EXPECT_EQ(m_summaries, (std::vector<std::string>{
                               "status lights: StaticColor #FF0000 alpha 255, brightness not set",
                               "status lights: StaticColor #FF0000 alpha 255, brightness 40%",
                               "status lights: Blink #302010 alpha 128, brightness 40%",
                           }));
    EXPECT_TRUE(m_capture.sent().empty()); // the lights never answer
}

TEST_F(StatusLightsServiceTest, OffKeepsTheColourBytesButShowsNone) {
    feed(run_preset(1, 1, 2, 3, 4));
    // Preset 0 is Off. The new colour bytes are still stored, but the summary shows no colour.
    feed(run_preset(0, 9, 8, 7, 6));
    EXPECT_EQ(m_lights.state().color, (LightColor{9, 8, 7, 6}));
    EXPECT_EQ(m_summaries.back(), "status lights: Off, brightness not set");
}

TEST_F(StatusLightsServiceTest, RepeatedCommandIsRecordedButNotAnnouncedAgain) {
    feed(set_brightness(0.90F));
    // Both commands enter the history, but the listener hears only the first, since the second
    // changes nothing.
    feed(set_brightness(0.90F));
    EXPECT_EQ(m_lights.history().size(), 2U);
    EXPECT_EQ(m_summaries, (std::vector<std::string>{"status lights: Off, brightness 90%"}));
}

TEST_F(StatusLightsServiceTest, MalformedCommandsAreDroppedWithoutChange) {
    feed(run_preset(2, 1, 1, 1, 1));
    const coproc::LightsState before = m_lights.state();
    Bytes unknown_id = run_preset(1, 0, 0, 0, 0);
    // An id of 2 at byte 8 is unknown.
    unknown_id[8] = 2;
    Bytes high_id = run_preset(1, 0, 0, 0, 0);
    // A nonzero byte 11 is refused even though the id byte 8 is valid.
    high_id[11] = 1;
    Bytes long_command = run_preset(1, 0, 0, 0, 0);
    long_command.push_back(0);
    // Commands of 11, 13 and 0 bytes, unknown ids, preset 5, and brightness above 1, below 0 or
    // NaN. Each must be refused with one log line, leaving the state and history as they were.
    const Bytes cases[] = {
        Bytes(11, 0),
        long_command,
        Bytes{},
        unknown_id,
        high_id,
        run_preset(5, 0, 0, 0, 0),
        set_brightness(1.5F),
        set_brightness(-0.1F),
        set_brightness(std::numeric_limits<float>::quiet_NaN()),
    };
    for (const Bytes& command : cases) {
        feed(command);
    }
    EXPECT_EQ(m_lights.state(), before);
    EXPECT_EQ(m_lights.history().size(), 1U);
    EXPECT_EQ(m_lights.rejected_count(), std::size(cases));
    EXPECT_EQ(m_log.lines().size(), std::size(cases));
}

TEST_F(StatusLightsServiceTest, BrightnessLimitsAreAccepted) {
    // 0 and 1 are both inside the accepted range; 1.0 is shown as 100%.
    feed(set_brightness(0.0F));
    feed(set_brightness(1.0F));
    EXPECT_EQ(m_lights.history().size(), 2U);
    EXPECT_EQ(m_summaries.back(), "status lights: Off, brightness 100%");
}

TEST_F(StatusLightsServiceTest, HistoryKeepsTheNewestCommands) {
    // Each command carries b = i, so the history order can be read back from the colour.
    for (size_t i = 0; i < StatusLightsService::kHistoryLimit + 10; ++i) {
        feed(run_preset(1, static_cast<uint8_t>(i), 0, 0, 0));
    }
    const std::deque<LightCommand> history = m_lights.history();
    ASSERT_EQ(history.size(), StatusLightsService::kHistoryLimit);
    // The 10 oldest commands were dropped, so the front has b 10 and the back has b kHistoryLimit
    // + 9, cast to uint8 as feed cast it.
    EXPECT_EQ(history.front().color.b, 10);
    EXPECT_EQ(history.back().color.b, static_cast<uint8_t>(StatusLightsService::kHistoryLimit + 9));
}

} // namespace

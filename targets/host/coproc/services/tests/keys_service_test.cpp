// SPDX-License-Identifier: Apache-2.0
#include "capture.h"
#include "keys_service.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using coproc::KeysService;
using Button = KeysService::Button;
using Bytes = std::vector<uint8_t>;

class KeysServiceTest : public testing::Test {
  protected:
    void SetUp() override { m_keys.attach(m_capture.fn()); }

    // Drains the capture and requires every keys frame on channel 0.
    std::vector<Bytes> frames() {
        std::vector<Bytes> frames;
        for (const coproc_test::Sent& sent : m_capture.take()) {
            EXPECT_EQ(sent.channel, 0);
            frames.push_back(sent.data);
        }
        return frames;
    }

    coproc_test::Capture m_capture;
    coproc_test::LogCapture m_log;
    KeysService m_keys{m_log.fn()};
};

TEST_F(KeysServiceTest, EachControlBecomesItsInputFrame) {
    struct Case {
        const char* what;
        std::function<bool(KeysService&)> act;
        std::vector<Bytes> frames;
    };
    // Frames are 4 bytes: kind (0 button, 1 switch, 2 encoder), a zero, then either the button and
    // 0 for press or 1 for release, the switch position, or the encoder delta as a little-endian
    // int16. So -1 becomes FF FF and 300 (0x012C) becomes 2C 01. A click sends a press, then a
    // release.
    const Case cases[] = {
        {"press Ok", [](KeysService& k) { return k.press(Button::Ok); }, {{0, 0, 0, 0}}},
        {"release Back", [](KeysService& k) { return k.release(Button::Back); }, {{0, 0, 1, 1}}},
        {"click Start", [](KeysService& k) { return k.click(Button::Start); }, {{0, 0, 2, 0}, {0, 0, 2, 1}}},
        {"switch to apps", [](KeysService& k) { return k.move_switch(3); }, {{1, 0, 3, 0}}},
        {"switch to status timer", [](KeysService& k) { return k.move_switch(0); }, {{1, 0, 0, 0}}},
        {"encoder +2", [](KeysService& k) { return k.turn_encoder(2); }, {{2, 0, 2, 0}}},
        {"encoder -1", [](KeysService& k) { return k.turn_encoder(-1); }, {{2, 0, 0xFF, 0xFF}}},
        {"encoder +300", [](KeysService& k) { return k.turn_encoder(300); }, {{2, 0, 0x2C, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.act(m_keys));
        EXPECT_EQ(frames(), c.frames);
    }
}

TEST_F(KeysServiceTest, ImpossibleMovesSendNothing) {
    // Valid switch positions run from 0 to 4, so 5 and 255 are refused.
    EXPECT_FALSE(m_keys.move_switch(5));
    EXPECT_FALSE(m_keys.move_switch(255));
    // A turn of 0 moves nothing and is refused.
    EXPECT_FALSE(m_keys.turn_encoder(0));
    EXPECT_TRUE(frames().empty());
}

TEST_F(KeysServiceTest, RefusedPressIsNotFollowedByARelease) {
    // The capture now refuses every send, so each call reports false. A click whose press is
    // refused sends no release.
    m_capture.refuse();
    EXPECT_FALSE(m_keys.press(Button::Ok));
    EXPECT_FALSE(m_keys.click(Button::Ok));
    EXPECT_FALSE(m_keys.move_switch(1));
    EXPECT_TRUE(frames().empty());
}

TEST_F(KeysServiceTest, EverySyncReportsTheSwitchPosition) {
    // Each sync reports the current switch position, which starts at 0.
    m_keys.on_sync();
    EXPECT_EQ(frames(), (std::vector<Bytes>{{1, 0, 0, 0}}));
    // set_switch_position changes the state without sending a frame; 5 is out of range and returns
    // false.
    EXPECT_TRUE(m_keys.set_switch_position(4));
    EXPECT_FALSE(m_keys.set_switch_position(5));
    EXPECT_TRUE(frames().empty()) << "setting the position before power-on reports nothing";
    m_keys.on_sync();
    EXPECT_EQ(frames(), (std::vector<Bytes>{{1, 0, 4, 0}}));
    // A move the link did not take still moved the switch: the next sync tells the device.
    m_capture.refuse();
    EXPECT_FALSE(m_keys.move_switch(2));
    EXPECT_EQ(m_keys.switch_position(), 2);
}

TEST_F(KeysServiceTest, SyncReportCanBeSwitchedOff) {
    // With reporting off, a sync sends nothing.
    m_keys.set_report_on_sync(false);
    m_keys.on_sync();
    EXPECT_TRUE(frames().empty());
}

TEST_F(KeysServiceTest, FrameFromTheDeviceIsLoggedAndDropped) {
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    // The device sends nothing on this channel that the service acts on; such a frame gives one
    // log line and no reply.
    m_keys.on_frame(junk, sizeof(junk));
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(m_log.lines().size(), 1U);
}

TEST(KeysServiceDetached, SendsFailUntilAttached) {
    KeysService keys{coproc::LogFn()};
    // With no sender attached, every send fails.
    EXPECT_FALSE(keys.press(Button::Ok));
}

} // namespace

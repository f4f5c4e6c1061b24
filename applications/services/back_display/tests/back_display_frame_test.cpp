// SPDX-License-Identifier: Apache-2.0
// Frames from the GUI's L8 buffers to the panel: packing, what the panel shows, and pacing by the frame
// signal.

#include "back_display_test_fixture.h"

#include "back_display_i.h"

#include "core/kernel.h"

#include <panel_view.h>

#include <gtest/gtest.h>

#include <map>

namespace {

using back_display_test::Frame;
using back_display_test::levels_of;
using back_display_test::Rig;
using back_display_test::run_with_back_display;
using back_display_test::wait_until;

constexpr size_t kWidth = BACK_DISPLAY_WIDTH;

// Every level at many places, different along both axes so that a mirrored, flipped or shifted picture
// differs; the low four bits vary too and must not matter.
Frame test_pattern() {
    Frame frame(BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT);
    for (size_t y = 0; y < BACK_DISPLAY_HEIGHT; ++y) {
        for (size_t x = 0; x < kWidth; ++x) {
            frame[y * kWidth + x] = static_cast<uint8_t>((x * 16 + y * 3 + x / 16) & 0xFF);
        }
    }
    return frame;
}

Frame filled(uint8_t value) {
    return Frame(BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT, value);
}

TEST(BackDisplayFrame, PackingPutsTheLeftPixelInTheLowNibble) {
    const struct {
        uint8_t left;
        uint8_t right;
        uint8_t packed;
    } cases[] = {{0x12, 0xF0, 0xF1}, {0xFF, 0x00, 0x0F}, {0x0F, 0x1F, 0x10}, {0x80, 0x7F, 0x78}};
    Frame frame = filled(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        frame[2 * i] = cases[i].left;
        frame[2 * i + 1] = cases[i].right;
    }
    std::vector<uint8_t> packed(BACK_DISPLAY_FRAME_SIZE, 0xAA);
    back_display_pack(frame.data(), packed.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(packed[i], cases[i].packed) << "pair " << i;
    }
    EXPECT_EQ(packed.back(), 0x00); // the last pair was packed as well
}

TEST(BackDisplayFrame, TestPatternComesBackFromThePanelAsTheSameGreyLevels) {
    run_with_back_display([](Rig& rig) {
        const Frame frame = test_pattern();
        const host::OledController::Levels expected = levels_of(frame);
        back_display_draw(rig.display, frame.data());
        ASSERT_TRUE(wait_until([&] { return rig.oled.levels() == expected; }, 100));

        // 0x12 beside 0xF0 at the top left reaches the panel's memory as the byte 0xF1.
        Frame pair = filled(0);
        pair[0] = 0x12;
        pair[1] = 0xF0;
        back_display_draw(rig.display, pair.data());
        ASSERT_TRUE(wait_until([&] { return rig.oled.memory_byte(0, 0) == 0xF1; }, 100));
        const host::OledController::Levels levels = rig.oled.levels();
        EXPECT_EQ(levels[0], 1);
        EXPECT_EQ(levels[1], 15);
        EXPECT_EQ(levels[2], 0);
    });
}

TEST(BackDisplayFrame, PictureSeenShowsEachLevelAsOneBrightnessRisingWithTheLevel) {
    run_with_back_display([](Rig& rig) {
        const Frame frame = test_pattern();
        back_display_draw(rig.display, frame.data());
        ASSERT_TRUE(wait_until(
            [&] {
                return rig.oled.levels() == levels_of(frame) &&
                       host::panel_view().back() == rig.oled.picture();
            },
            100));
        const host::BackPicture seen = host::panel_view().back();
        std::map<uint8_t, uint8_t> light_of_level;
        for (size_t i = 0; i < seen.size(); ++i) {
            const uint8_t level = frame[i] >> 4;
            const auto [it, added] = light_of_level.emplace(level, seen[i]);
            ASSERT_EQ(it->second, seen[i]) << "pixel " << i << " level " << int(level);
        }
        ASSERT_EQ(light_of_level.size(), 16U);
        EXPECT_EQ(light_of_level[0], 0);
        EXPECT_GT(light_of_level[15], 0);
        for (uint8_t level = 1; level < 16; ++level) {
            EXPECT_GE(light_of_level[level], light_of_level[level - 1]) << int(level);
        }
    });
}

TEST(BackDisplayFrame, TwoDrawsBetweenFrameSignalsSendOnlyTheSecondAtTheSignal) {
    run_with_back_display([](Rig& rig) {
        // GIVEN an idle service, two ticks after a frame signal
        rig.wait_frame_signals(2);
        kivo_delay_tick(2);
        const uint64_t bytes_before = rig.oled.data_bytes();
        const uint64_t changes_before = host::panel_view().changes();

        // WHEN two frames are drawn before the next signal
        const Frame first = filled(0x50);
        const Frame second = test_pattern();
        back_display_draw(rig.display, first.data());
        back_display_draw(rig.display, second.data());

        // THEN the second goes out at that signal, alone, and once
        ASSERT_TRUE(wait_until([&] { return rig.oled.levels() == levels_of(second); }, 100));
        EXPECT_EQ(rig.oled.last_data_tick(), rig.oled.last_frame_signal_tick());
        rig.wait_frame_signals(3);
        EXPECT_EQ(rig.oled.data_bytes() - bytes_before, BACK_DISPLAY_FRAME_SIZE);
        EXPECT_EQ(host::panel_view().changes() - changes_before, 1U);
    });
}

TEST(BackDisplayFrame, FramesDrawnFasterThanTheSignalEndWithTheLastOneShown) {
    run_with_back_display([](Rig& rig) {
        rig.wait_frame_signals(1);
        const uint64_t bytes_before = rig.oled.data_bytes();
        const uint64_t signals_before = rig.oled.frame_signals();
        Frame frame = filled(0);
        for (unsigned i = 0; i < 100; ++i) {
            frame[i] = 0xF0;
            back_display_draw(rig.display, frame.data());
            kivo_delay_tick(1);
        }
        ASSERT_TRUE(wait_until([&] { return rig.oled.levels() == levels_of(frame); }, 100));
        rig.wait_frame_signals(2);
        // At most one frame for each signal since the first draw.
        const uint64_t frames = (rig.oled.data_bytes() - bytes_before) / BACK_DISPLAY_FRAME_SIZE;
        EXPECT_LE(frames, rig.oled.frame_signals() - signals_before);
        EXPECT_GE(frames, 5U);
    });
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Frames from the service to what a person sees, and frames drawn faster than they can be sent.

#include "front_display_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

namespace {

using namespace front_display_test;

TEST(FrontDisplayFrames, TestPattern_ComesBackFromThePanelAsTheSameColours) {
    run_with_display([](Rig& rig) {
        // Every pixel its own red and green (so a pixel in the wrong place shows), blue running through the
        // whole range.
        const auto frame = make_frame([](int x, int y) {
            return Rgb{uint8_t(x * 255 / 71), uint8_t(y * 17), uint8_t((x * 7 + y * 29) & 0xFF)};
        });
        front_display_draw(rig.display, frame.data());
        EXPECT_TRUE(wait_until([&] { return shows(rig.panel.picture(), frame); }, 20));
        const Rgb corner = pixel_of(rig.panel.picture(), 71, 15);
        EXPECT_EQ(corner.r, 255);
        EXPECT_EQ(corner.g, 255);
    });
}

// GIVEN frames drawn back to back while the first is being sent THEN the first goes out, then only the
// newest of the others; none queues behind it.
TEST(FrontDisplayFrames, DrawsDuringATransfer_OnlyTheNewestFollowsIt) {
    for (int count : {3, 100}) {
        SCOPED_TRACE(count);
        run_with_display([&](Rig& rig) {
            const size_t before = rig.panel.transfers().size();
            std::vector<std::vector<uint8_t>> frames;
            for (int i = 0; i < count; ++i) {
                frames.push_back(make_frame([&](int x, int y) {
                    return x == i % 72 && y == i / 72 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
                }));
            }
            const uint32_t start = kivo_get_tick();
            for (const auto& frame : frames) {
                front_display_draw(rig.display, frame.data());
            }
            EXPECT_EQ(kivo_get_tick(), start); // no transfer could complete meanwhile
            kivo_delay_ms(200);
            std::vector<host::FrontPanel::Transfer> sent = rig.panel.transfers();
            sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
            ASSERT_EQ(sent.size(), 2U);
            EXPECT_TRUE(shows(sent[0].content, frames.front()));
            EXPECT_TRUE(shows(sent[1].content, frames.back()));
            EXPECT_TRUE(shows(rig.panel.picture(), frames.back()));
        });
    }
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The display's power line: something else on the board pulls it low and lets go.

#include "front_display_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

namespace {

using namespace front_display_test;

std::vector<uint8_t> test_frame() {
    return make_frame([](int x, int y) { return Rgb{uint8_t(40 + x * 2), uint8_t(200 - y * 5), 90}; });
}

TEST(FrontDisplayPower, LineDropsAndReturns_DarkThenBackWithTheLastFrameAfterAPowerCycle) {
    run_with_display([](Rig& rig) {
        const auto frame = test_frame();
        front_display_draw(rig.display, frame.data());
        ASSERT_TRUE(wait_until([&] { return shows(rig.panel.picture(), frame); }));

        rig.panel.board_pull_power(true);
        EXPECT_TRUE(is_black(rig.panel.picture()));
        EXPECT_TRUE(wait_until([&] { return !rig.panel.scan_running(); }, 10));
        kivo_delay_ms(500);
        EXPECT_TRUE(is_black(rig.panel.picture()));

        const uint32_t released = kivo_get_tick();
        rig.panel.board_pull_power(false);
        ASSERT_TRUE(wait_until([&] { return shows(rig.panel.picture(), frame); }, 1000));
        // 50 ms low, 50 ms high, then the start with its black frames.
        EXPECT_GE(kivo_get_tick() - released, 100U + 11 * 6);
        EXPECT_EQ(rig.panel.vsync_count(), 20U);
        EXPECT_EQ(rig.panel.chip_register(2, 1, 1), 0x1730);
    });
}

// GIVEN a line that bounces a hundred times while the service thread is busy starting the display (it sleeps
// in the waits between the black start frames) THEN the interrupts coalesce, nothing overflows, and the
// display ends as the line stands.
TEST(FrontDisplayPower, LineBouncingDuringAStart_EndsAsTheLineStands) {
    for (bool ends_low : {false, true}) {
        SCOPED_TRACE(ends_low ? "ends low" : "ends high");
        run_with_display([&](Rig& rig) {
            const auto frame = test_frame();
            front_display_draw(rig.display, frame.data());
            ASSERT_TRUE(wait_until([&] { return shows(rig.panel.picture(), frame); }));
            rig.panel.board_pull_power(true);
            kivo_delay_ms(10);
            rig.panel.board_pull_power(false);
            kivo_delay_ms(130); // past the power cycle, within the start frames
            ASSERT_TRUE(rig.panel.scan_running());
            for (int i = 0; i < 100; ++i) {
                rig.panel.board_pull_power(true);
                rig.panel.board_pull_power(false);
            }
            if (ends_low) {
                rig.panel.board_pull_power(true);
            }
            kivo_delay_ms(1000);
            if (ends_low) {
                EXPECT_TRUE(is_black(rig.panel.picture()));
                EXPECT_FALSE(rig.panel.scan_running());
            } else {
                EXPECT_TRUE(shows(rig.panel.picture(), frame));
            }
        });
    }
}

} // namespace

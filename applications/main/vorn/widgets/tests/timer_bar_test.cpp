// SPDX-License-Identifier: Apache-2.0
// The one-pixel progress row: how much of the bar shows for a value (values out of range and not numbers
// included), and the shimmer each value replays.

#include "timer_bar.h"
#include "widgets_test_fixture.h"

#include "graphics/timer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

constexpr const char* kPath = "/ext/apps_assets/vorn/animations/bar_71x1.anim";
constexpr uint8_t kTroughRed = 0x4A;

const TimerBarPreset kPreset = {.file_path = kPath,
                                .trough_color = {.value = 0xFF000000u | (kTroughRed << 16)}};

// Bar pixels in the trough's row (the bar's frames are darker than the trough).
int bar_pixels(Rig& rig) {
    rig.refresh();
    int count = 0;
    for (int x = 0; x < 70; x++) {
        count += front_red(rig, x, 0) != kTroughRed ? 1 : 0;
    }
    return count;
}

int shown_frame(TimerBar* bar) {
    return bar->bar->canvas_buf[0] - 1;
}

TEST(TimerBarTest, Value_ShowsThatShareOfTheBar) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fraction;
        int pixels;
    };
    const Case cases[] = {
        {0.5f, 35}, {0.0f, 0}, {1.0f, 70}, {0.01f, 1}, {0.3f, 21}, {0.999f, 70},
        {nan, 0},   {-nan, 0}, {1.5f, 70}, {-0.5f, 0}, {inf, 70},  {-inf, 0},
    };
    gui_test::run_with_gui(
        [&](Rig& rig) {
            TimerBar* bar = timer_bar_alloc(rig.front_screen());
            timer_bar_set_preset(bar, &kPreset);
            for (const Case& c : cases) {
                timer_bar_set_value(bar, c.fraction);
                EXPECT_EQ(bar_pixels(rig), c.pixels) << c.fraction;
                // The bar stays where the clamped value puts it, against the trough.
                GfxArea box;
                gfx_obj_get_coords(&bar->bar->widget.base, &box);
                EXPECT_EQ(box.x2 + 1, c.pixels) << c.fraction;
                EXPECT_EQ(bar->prev_offset, 70 - c.pixels) << c.fraction;
            }
            timer_bar_free(bar);
        },
        with_files({{kPath, anim(50, 71, 1, 64)}}));
}

TEST(TimerBarTest, SameValue_ReplaysTheShimmerWithoutMoving) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TimerBar* bar = timer_bar_alloc(rig.front_screen());
            timer_bar_set_preset(bar, &kPreset);
            EXPECT_TRUE(gfx_timer_is_paused(bar->bar->timer)); // loaded stopped
            EXPECT_EQ(widget_get_width(timer_bar_get_base(bar)), 70);
            EXPECT_EQ(widget_get_height(timer_bar_get_base(bar)), 1);

            timer_bar_set_value(bar, 0.5f);
            EXPECT_EQ(shown_frame(bar), 0);
            rig.advance_in_steps(200, 20);
            EXPECT_EQ(shown_frame(bar), 10);
            GfxArea before;
            gfx_obj_get_coords(&bar->bar->widget.base, &before);

            timer_bar_set_value(bar, 0.5f);
            EXPECT_EQ(shown_frame(bar), 0);
            GfxArea after;
            gfx_obj_get_coords(&bar->bar->widget.base, &after);
            EXPECT_EQ(after.x1, before.x1);
            EXPECT_EQ(bar_pixels(rig), 35);
            // Frames 0 to 59 once, then the bar rests on 59 (the file goes on to 63).
            rig.advance_in_steps(2000, 20);
            EXPECT_EQ(shown_frame(bar), 59);
            EXPECT_TRUE(gfx_timer_is_paused(bar->bar->timer));
            timer_bar_free(bar);
        },
        with_files({{kPath, anim(50, 71, 1, 64)}}));
}

} // namespace
} // namespace widgets_test

// SPDX-License-Identifier: Apache-2.0
// The interval progress view: its label, the bars the growth leaves, the overshoot of the growth, the blink
// of the next phase until all are done, a total of zero, and done above total.

#include "progress_view.h"
#include "widgets_test_fixture.h"

#include "graphics/color.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

// The bar row is the display's width less the view's 2 px paddings.
constexpr GfxCoord kRow = 68;

uint32_t next_rgb(ProgressView* view) {
    return gfx_color_to_hex(gfx_obj_get_style(view->next_bar)->bg_color);
}

TEST(ProgressViewTest, Progress_GrowsTheBarsAndBlinksUntilDone) {
    struct Case {
        uint32_t done, total;
        const char* text;
        GfxCoord done_width, next_width; // when the growth has ended
        uint32_t next_rgb_at_1700;       // mid-blink when blinking
    };
    const Case cases[] = {
        // end = done × W / total, start = end − W / total; next = 2 × end − done width − start.
        {1, 4, "1/4", 16, 18, 0x333333},      {0, 4, "0/4", 0, 17, 0x333333}, {2, 3, "2/3", 44, 23, 0x333333},
        {3, 3, "3/3", kRow - 1, 0, 0x6F6F6F}, // all done: the next bar stays as it was, no blink
        {0, 0, "0/0", 0, 0, 0x6F6F6F},        // nothing to divide: empty bars
    };
    for (const Case& c : cases) {
        gui_test::run_with_gui([&](Rig& rig) {
            ProgressView* view = progress_view_alloc(rig.front_screen());
            progress_view_set_progress(view, c.done, c.total);
            EXPECT_STREQ(gfx_label_get_text(view->progress_label), c.text);
            EXPECT_EQ(gfx_obj_get_content_width(view->bar_row), kRow);
            rig.advance_in_steps(1700, 1);
            EXPECT_EQ(next_rgb(view), c.next_rgb_at_1700) << c.text;
            EXPECT_EQ(gfx_obj_get_width(view->done_bar), c.done_width) << c.text;
            EXPECT_EQ(gfx_obj_get_width(view->next_bar), c.next_width) << c.text;
            progress_view_free(view);
        });
    }
}

TEST(ProgressViewTest, Growth_WaitsThenOvershoots) {
    gui_test::run_with_gui([](Rig& rig) {
        ProgressView* view = progress_view_alloc(rig.front_screen());
        progress_view_set_progress(view, 1, 4);
        rig.advance_in_steps(499, 1);
        EXPECT_EQ(gfx_obj_get_width(view->done_bar), 0); // 500 ms before it moves
        GfxCoord widest = 0;
        for (int ms = 0; ms < 501; ms++) {
            rig.advance(1);
            widest = std::max(widest, gfx_obj_get_width(view->done_bar));
        }
        EXPECT_GT(widest, 16); // the curve runs past its end before settling
        EXPECT_EQ(gfx_obj_get_width(view->done_bar), 16);
        progress_view_free(view);
    });
}

TEST(ProgressViewDeathTest, DoneAboveTotal_IsFatal) {
    EXPECT_EXIT(gui_test::run_with_gui([](Rig& rig) {
                    progress_view_set_progress(progress_view_alloc(rig.front_screen()), 2, 1);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "ProgressView: done above total");
}

} // namespace
} // namespace widgets_test

// SPDX-License-Identifier: Apache-2.0
// Scrollbars: the Active mode shows the bar after a scroll and takes it away again, and the bar stays
// inside its object when the content is scrolled past either end.
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

// A 10 × 10 view at (0, 0) holding 10 × 30 of content, with a white bar 2 px wide at its right edge; the
// screen below is black and 16 px high, so a bar that left the view would show under it.
struct ScrollView {
    TestDisplay d{12, 16, GfxColorFormatL8};
    GfxObj* view;

    explicit ScrollView(GfxScrollbarMode mode) {
        gfx_test::black_screen(d);
        view = gfx_obj_create(d.screen());
        gfx_obj_set_size(view, 10, 10);
        GfxObj* content = gfx_obj_create(view);
        gfx_obj_set_size(content, 10, 30);
        gfx_obj_set_scrollbar_mode(view, mode);
        gfx_obj_set_style_scrollbar_color(view, gfx_color_white(), 0);
    }
    // Rows of the bar's column lit.
    int bar_rows(GfxCoord* first, GfxCoord* last) {
        d.refresh();
        int lit = 0;
        *first = -1;
        *last = -1;
        for (GfxCoord y = 0; y < 16; y++) {
            if (d.px(9, y) != 0) {
                lit++;
                *first = *first < 0 ? y : *first;
                *last = y;
            }
        }
        return lit;
    }
    void advance(uint32_t ms) {
        gfx_test::g_tick += ms;
        (void)gfx_timer_handler();
    }
};

TEST(GfxScrollbar, ActiveMode_ShowsAfterAScrollAndGoesAfterTheHoldTime) {
    run([] {
        ScrollView v(GfxScrollbarModeActive);
        GfxCoord first = 0;
        GfxCoord last = 0;
        EXPECT_EQ(v.bar_rows(&first, &last), 0) << "no bar before any scroll";

        gfx_obj_scroll_by_bounded(v.view, 0, -10);
        EXPECT_EQ(v.bar_rows(&first, &last), 3); // 10 × 10 / 30 rows
        EXPECT_EQ(first, 3);                     // (10 - 3) × 10 / 20 down

        // WHEN the hold time passes without another scroll THEN the bar goes away again.
        v.advance(GFX_SCROLLBAR_ACTIVE_MS - 100);
        EXPECT_EQ(v.bar_rows(&first, &last), 3);
        gfx_obj_scroll_by_bounded(v.view, 0, -10); // a new scroll holds it for the whole time again
        v.advance(GFX_SCROLLBAR_ACTIVE_MS - 100);
        EXPECT_EQ(v.bar_rows(&first, &last), 3);
        v.advance(100);
        EXPECT_EQ(v.bar_rows(&first, &last), 0);
        EXPECT_EQ(gfx_anim_count_running(), 0u);

        // Deleting the view during the hold ends it too.
        gfx_obj_scroll_by_bounded(v.view, 0, 5);
        gfx_obj_delete(v.view);
        EXPECT_EQ(gfx_anim_count_running(), 0u);
    });
}

TEST(GfxScrollbar, OverScrolled_TheBarStaysInsideItsObject) {
    run([] {
        for (GfxCoord over : {40, -15}) {
            SCOPED_TRACE(over);
            ScrollView v(GfxScrollbarModeOn);
            gfx_obj_scroll_to(v.view, 0, over); // past the end (20) or above the top
            GfxCoord first = 0;
            GfxCoord last = 0;
            EXPECT_GT(v.bar_rows(&first, &last), 0);
            EXPECT_GE(first, 0);
            EXPECT_LE(last, 9) << "nothing of the bar below the view";
            EXPECT_EQ(over > 0 ? last : first, over > 0 ? 9 : 0) << "against the edge it went past";
            gfx_obj_delete(v.view);
        }
    });
}

} // namespace

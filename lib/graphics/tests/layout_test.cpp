// SPDX-License-Identifier: Apache-2.0
// Geometry: alignments, percentages and content sizes, flex rows and columns, margins, translation,
// bounded scrolling and scrolling a focused child into view.
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

GfxArea coords(GfxObj* o) {
    GfxArea a;
    gfx_obj_get_coords(o, &a);
    return a;
}

GfxObj* sized(GfxObj* parent, GfxCoord w, GfxCoord h) {
    GfxObj* o = gfx_obj_create(parent);
    gfx_obj_set_size(o, w, h);
    return o;
}

struct AlignCase {
    GfxAlign align;
    GfxCoord x, y;
};

class GfxAlignTest : public testing::TestWithParam<AlignCase> {};

// GIVEN a 20 × 10 parent with padding 1 (content box 18 × 8 at (1, 1)) WHEN a 5 × 3 child takes an
// alignment THEN its top-left corner lands at the expected place (odd remainders round down): inside the
// content box, or for the Out alignments against the outside of the parent's box (padding ignored).
TEST_P(GfxAlignTest, PlacesTheChildAtItsAlignmentPoint) {
    const AlignCase c = GetParam();
    run([c] {
        TestDisplay d(30, 20, GfxColorFormatL8);
        GfxObj* parent = sized(d.screen(), 20, 10);
        gfx_obj_set_pos(parent, 5, 5);
        gfx_obj_set_style_pad_all(parent, 1, 0);
        GfxObj* child = sized(parent, 5, 3);
        gfx_obj_set_align(child, c.align);
        const GfxArea a = coords(child);
        EXPECT_EQ(a.x1, 5 + c.x);
        EXPECT_EQ(a.y1, 5 + c.y);
        EXPECT_EQ(gfx_area_width(&a), 5);
        // The offset moves it from the alignment point.
        gfx_obj_set_pos(child, 2, -1);
        EXPECT_EQ(coords(child).x1, 5 + c.x + 2);
        EXPECT_EQ(coords(child).y1, 5 + c.y - 1);
    });
}

INSTANTIATE_TEST_SUITE_P(AllTen, GfxAlignTest,
                         testing::Values(AlignCase{GfxAlignDefault, 1, 1}, AlignCase{GfxAlignTopLeft, 1, 1},
                                         AlignCase{GfxAlignTopMid, 7, 1}, AlignCase{GfxAlignTopRight, 14, 1},
                                         AlignCase{GfxAlignBottomLeft, 1, 6},
                                         AlignCase{GfxAlignBottomMid, 7, 6},
                                         AlignCase{GfxAlignBottomRight, 14, 6},
                                         AlignCase{GfxAlignLeftMid, 1, 3}, AlignCase{GfxAlignRightMid, 14, 3},
                                         AlignCase{GfxAlignCenter, 7, 3}));

INSTANTIATE_TEST_SUITE_P(
    OutOfTheParent, GfxAlignTest,
    testing::Values(AlignCase{GfxAlignOutTopLeft, 0, -3}, AlignCase{GfxAlignOutTopMid, 7, -3},
                    AlignCase{GfxAlignOutTopRight, 15, -3}, AlignCase{GfxAlignOutBottomLeft, 0, 10},
                    AlignCase{GfxAlignOutBottomMid, 7, 10}, AlignCase{GfxAlignOutBottomRight, 15, 10},
                    AlignCase{GfxAlignOutLeftTop, -5, 0}, AlignCase{GfxAlignOutLeftMid, -5, 3},
                    AlignCase{GfxAlignOutLeftBottom, -5, 7}, AlignCase{GfxAlignOutRightTop, 20, 0},
                    AlignCase{GfxAlignOutRightMid, 20, 3}, AlignCase{GfxAlignOutRightBottom, 20, 7}));

TEST(GfxLayout, OutAlignedChild_ShowsOnlyWhatIsMovedInsideAndAddsNoContentSize) {
    run([] {
        TestDisplay d(16, 3, GfxColorFormatL8);
        gfx_test::black_screen(d);
        // A 10 × 1 strip at x = 2 with a bar of the same size against its left edge, slid 3 px in.
        GfxObj* strip = sized(d.screen(), 10, 1);
        gfx_obj_set_pos(strip, 2, 1);
        GfxObj* bar = sized(strip, 10, 1);
        gfx_obj_set_style_bg_color(bar, gfx_color_white(), 0);
        gfx_obj_set_style_bg_opa(bar, GFX_OPA_COVER, 0);
        gfx_obj_align(bar, GfxAlignOutLeftMid, 3, 0);
        EXPECT_EQ(coords(bar).x1, -5);
        d.refresh();
        std::string row;
        for (GfxCoord x = 0; x < 16; x++) {
            row += d.px(x, 1) != 0 ? '#' : '.';
        }
        EXPECT_EQ(row, "..###...........");

        // A content-sized holder of one child below it: nothing inside, nothing to scroll to.
        GfxObj* holder = gfx_obj_create(d.screen());
        GfxObj* below = sized(holder, 6, 4);
        gfx_obj_align(below, GfxAlignOutBottomLeft, 2, 0);
        EXPECT_EQ(gfx_obj_get_width(holder), 0);
        EXPECT_EQ(gfx_obj_get_height(holder), 0);
        gfx_obj_set_size(holder, 8, 2);
        EXPECT_EQ(gfx_obj_get_scroll_bottom(holder), 0);
    });
}

TEST(GfxLayout, PercentAndContentSizes_FollowTheParentAndTheChildren) {
    run([] {
        TestDisplay d(160, 80, GfxColorFormatL8);
        GfxObj* parent = sized(d.screen(), 100, 50);
        gfx_obj_set_style_pad_hor(parent, 5, 0);
        GfxObj* pct = sized(parent, gfx_pct(50), gfx_pct(100));
        EXPECT_EQ(gfx_obj_get_width(pct), 45); // half of the 90-pixel content width
        EXPECT_EQ(gfx_obj_get_height(pct), 50);
        GfxObj* wrapper = gfx_obj_create(d.screen()); // content × content by default
        gfx_obj_set_style_pad_all(wrapper, 2, 0);
        GfxObj* inner = sized(wrapper, 7, 3);
        gfx_obj_set_pos(inner, 1, 4);
        EXPECT_EQ(gfx_obj_get_width(wrapper), 1 + 7 + 4);
        EXPECT_EQ(gfx_obj_get_height(wrapper), 4 + 3 + 4);
        gfx_obj_add_flag(inner, GfxObjFlagHidden); // hidden children do not count
        EXPECT_EQ(gfx_obj_get_width(wrapper), 4);
    });
}

TEST(GfxLayout, FlexRow_GapGrowAndCrossCentre) {
    run([] {
        TestDisplay d(40, 20, GfxColorFormatL8);
        GfxObj* row = sized(d.screen(), 20, 10);
        gfx_obj_set_flex_flow(row, GfxFlexFlowRow);
        gfx_obj_set_flex_align(row, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignStart);
        gfx_obj_set_style_pad_column(row, 2, 0);
        GfxObj* a = sized(row, 3, 4);
        GfxObj* b = sized(row, 3, 4);
        GfxObj* c = sized(row, 3, 4);
        gfx_obj_set_flex_grow(b, 1);
        // 20 - 3 - 3 - 2 gaps of 2 = 10 for the growing child.
        EXPECT_EQ(coords(a).x1, 0);
        EXPECT_EQ(coords(b).x1, 5);
        EXPECT_EQ(gfx_obj_get_width(b), 10);
        EXPECT_EQ(coords(c).x1, 17);
        EXPECT_EQ(coords(a).y1, 3); // (10 - 4) / 2
        // Grow 1 : 3 shares the free space 20 - 3 - 4 = 13 as 3 and 10.
        gfx_obj_set_flex_grow(c, 3);
        EXPECT_EQ(gfx_obj_get_width(b), 3);
        EXPECT_EQ(gfx_obj_get_width(c), 10);
        EXPECT_EQ(coords(c).x1, 10);
        // Ignore-layout children keep their own place and leave the flow.
        gfx_obj_add_flag(a, GfxObjFlagIgnoreLayout);
        gfx_obj_set_pos(a, 30, 0);
        EXPECT_EQ(coords(a).x1, 30);
        EXPECT_EQ(coords(b).x1, 0);
    });
}

TEST(GfxLayout, FlexMainCentreAndColumnReverse) {
    run([] {
        TestDisplay d(40, 40, GfxColorFormatL8);
        GfxObj* row = sized(d.screen(), 20, 5);
        gfx_obj_set_flex_flow(row, GfxFlexFlowRow);
        gfx_obj_set_flex_align(row, GfxFlexAlignCenter, GfxFlexAlignStart, GfxFlexAlignStart);
        gfx_obj_set_style_pad_column(row, 2, 0);
        GfxObj* a = sized(row, 4, 2);
        GfxObj* b = sized(row, 4, 2);
        EXPECT_EQ(coords(a).x1, 5); // (20 - 10) / 2
        EXPECT_EQ(coords(b).x1, 11);

        GfxObj* col = sized(d.screen(), 10, 30);
        gfx_obj_set_y(col, 10);
        gfx_obj_set_flex_flow(col, GfxFlexFlowColumnReverse);
        gfx_obj_set_style_pad_row(col, 1, 0);
        GfxObj* first = sized(col, 10, 3);
        GfxObj* second = sized(col, 10, 5);
        // Reverse order: the last child comes first.
        EXPECT_EQ(coords(second).y1, 10);
        EXPECT_EQ(coords(first).y1, 16);
    });
}

TEST(GfxLayout, FlexMargins_AddSpaceAndMayBeNegative) {
    run([] {
        TestDisplay d(40, 40, GfxColorFormatL8);
        GfxObj* col = sized(d.screen(), 20, 30);
        gfx_obj_set_flex_flow(col, GfxFlexFlowColumn);
        gfx_obj_set_style_pad_top(col, 2, 0);
        gfx_obj_set_style_pad_left(col, 1, 0);
        GfxObj* a = sized(col, 5, 4);
        GfxObj* b = sized(col, 5, 4);
        gfx_obj_set_style_margin_bottom(a, 3, 0);
        gfx_obj_set_style_margin_top(b, -2, 0);
        gfx_obj_set_style_margin_left(b, 4, 0);
        EXPECT_EQ(coords(a).y1, 2);
        EXPECT_EQ(coords(b).y1, 2 + 4 + 3 - 2);
        EXPECT_EQ(coords(b).x1, 1 + 4);
        // A content-sized column counts the margins.
        gfx_obj_set_height(col, GFX_SIZE_CONTENT);
        EXPECT_EQ(gfx_obj_get_height(col), 2 + 4 + 3 - 2 + 4);
    });
}

TEST(GfxLayout, TranslateY_MovesAfterLayoutWithChildren) {
    run([] {
        TestDisplay d(20, 20, GfxColorFormatL8);
        GfxObj* o = sized(d.screen(), 5, 5);
        gfx_obj_set_pos(o, 2, 3);
        GfxObj* child = sized(o, 1, 1);
        gfx_obj_set_style_translate_y(o, 4, 0);
        EXPECT_EQ(coords(o).y1, 7);
        EXPECT_EQ(coords(child).y1, 7);
        EXPECT_EQ(gfx_obj_get_y(o), 3);
    });
}

TEST(GfxScroll, BoundedScroll_StaysWithinTheContent) {
    run([] {
        TestDisplay d(20, 20, GfxColorFormatL8);
        GfxObj* view = sized(d.screen(), 10, 10);
        GfxObj* content = sized(view, 10, 30);
        int begins = 0;
        gfx_obj_add_event_cb(
            view, [](GfxEvent* e) { (*static_cast<int*>(e->user_data))++; }, GfxEventScrollBegin, &begins);
        gfx_obj_scroll_by_bounded(view, 0, -8);
        EXPECT_EQ(gfx_obj_get_scroll_y(view), 8);
        EXPECT_EQ(coords(content).y1, -8);
        gfx_obj_scroll_by_bounded(view, 0, -100);
        EXPECT_EQ(gfx_obj_get_scroll_y(view), 20);
        EXPECT_EQ(gfx_obj_get_scroll_bottom(view), 0);
        gfx_obj_scroll_by_bounded(view, 0, -1); // already at the end: no move, no event
        gfx_obj_scroll_by_bounded(view, 0, 100);
        EXPECT_EQ(gfx_obj_get_scroll_y(view), 0);
        EXPECT_EQ(begins, 3);
    });
}

TEST(GfxScroll, FocusedChild_ScrollsIntoViewOrToTheCentre) {
    run([] {
        TestDisplay d(20, 40, GfxColorFormatL8);
        GfxObj* list = sized(d.screen(), 10, 10);
        gfx_obj_set_flex_flow(list, GfxFlexFlowColumn);
        std::vector<GfxObj*> rows;
        for (int i = 0; i < 6; i++) {
            rows.push_back(sized(list, 10, 4));
        }
        GfxGroup* g = gfx_group_create();
        for (GfxObj* r : rows) {
            gfx_group_add_obj(g, r);
        }
        gfx_group_focus_obj(rows[3]); // rows[3] spans 12..15: scroll just enough to show it
        EXPECT_EQ(gfx_obj_get_scroll_y(list), 6);
        gfx_obj_set_scroll_snap_y(list, GfxScrollSnapCenter);
        gfx_group_focus_obj(rows[2]); // centre of rows[2] (unscrolled 9.5) to the centre (4.5)
        EXPECT_EQ(gfx_obj_get_scroll_y(list), 5);
        gfx_group_focus_obj(rows[0]); // cannot go above the top
        EXPECT_EQ(gfx_obj_get_scroll_y(list), 0);
        gfx_group_delete(g);
    });
}

} // namespace

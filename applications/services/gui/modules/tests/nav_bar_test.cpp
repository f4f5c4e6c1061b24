// SPDX-License-Identifier: Apache-2.0
// The navigation bar: the breadcrumbs' text, colours and hiding, the header parts, and the names it keeps.

#include "gui_test_fixture.h"
#include "nav_bar_i.h"

#include "graphics/label.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>

namespace gui_test {
namespace {

// Drives a NavBar on the back screen inside run_with_gui and checks what it shows: the breadcrumb
// text after pushes and pops, when the breadcrumbs are visible, the grey-then-white pixels they
// draw, that pushed names are kept apart from the caller's buffer, that the header parts show and
// hide, and that popping an empty bar is fatal. crumbs copies the breadcrumb label's current text
// into a std::string, so EXPECT_EQ compares contents rather than pointers.
std::string crumbs(NavBar* bar) {
    return gfx_label_get_text(bar->breadcrumbs);
}

TEST(NavBarTest, Breadcrumbs_EarlierLocationsGreyTheLastWhiteHiddenWhenEmpty) {
    run_with_gui([](Rig& rig) {
        NavBar* bar = nav_bar_alloc(rig.back_screen());
        // A fresh bar has no location, so its breadcrumbs start hidden.
        EXPECT_FALSE(gfx_obj_is_visible(bar->breadcrumbs));
        nav_bar_push_location(bar, "SETUP");
        // Each location is preceded by ">  ", and only the last one is wrapped in the #FFFFFF
        // recolour marker; earlier ones keep the grey checked below.
        EXPECT_EQ(crumbs(bar), ">  #FFFFFF SETUP #");
        nav_bar_push_location(bar, "TIMER");
        EXPECT_EQ(crumbs(bar), ">  SETUP  >  #FFFFFF TIMER #");
        EXPECT_TRUE(gfx_obj_is_visible(bar->breadcrumbs));

        // Drawn: grey (#777777, luminance 119) from the left, white at the end.
        rig.refresh();
        GfxArea box;
        gfx_obj_get_coords(bar->breadcrumbs, &box);
        const uint8_t* frame = rig.frame(rig.back);
        int first = -1;
        int last = -1;
        // The scan goes column by column from the left, top to bottom within each column, so first
        // ends up as the leftmost lit pixel and last as the rightmost; a level of zero counts as
        // background.
        for (GfxCoord x = box.x1; x <= box.x2; x++) {
            for (GfxCoord y = box.y1; y <= box.y2; y++) {
                // One byte per pixel, with rows 160 bytes apart.
                const uint8_t level = frame[y * 160 + x];
                if (level != 0) {
                    last = level;
                    if (first < 0) {
                        first = level;
                    }
                }
            }
        }
        EXPECT_EQ(first, 119);
        EXPECT_EQ(last, 255);

        nav_bar_pop_location(bar);
        EXPECT_EQ(crumbs(bar), ">  #FFFFFF SETUP #");
        nav_bar_pop_location(bar);
        // Popping the only location hides the label again.
        EXPECT_FALSE(gfx_obj_is_visible(bar->breadcrumbs));
    });
}

TEST(NavBarTest, PushedName_IsCopied) {
    run_with_gui([](Rig& rig) {
        NavBar* bar = nav_bar_alloc(rig.back_screen());
        char name[16] = "SETUP";
        nav_bar_push_location(bar, name);
        // The caller's buffer is overwritten after each push; if the bar kept the pointer, both
        // entries would read whatever the buffer holds now.
        snprintf(name, sizeof(name), "THEME");
        nav_bar_push_location(bar, name);
        snprintf(name, sizeof(name), "gone");
        nav_bar_pop_location(bar);
        EXPECT_EQ(crumbs(bar), ">  #FFFFFF SETUP #");
    });
}

TEST(NavBarTest, Header_ShownWhenSetHiddenByNull) {
    run_with_gui([](Rig& rig) {
        NavBar* bar = nav_bar_alloc(rig.back_screen());
        EXPECT_FALSE(gfx_obj_is_visible(bar->header_label));
        EXPECT_FALSE(gfx_obj_is_visible(bar->header_image));
        nav_bar_set_header_text(bar, "Settings");
        nav_bar_set_header_image(bar, "/ext/none.bin");
        EXPECT_TRUE(gfx_obj_is_visible(bar->header_label));
        EXPECT_TRUE(gfx_obj_is_visible(bar->header_image));
        EXPECT_STREQ(gfx_label_get_text(bar->header_label), "Settings");
        nav_bar_set_header_text(bar, nullptr);
        nav_bar_set_header_image(bar, nullptr);
        EXPECT_FALSE(gfx_obj_is_visible(bar->header_label));
        EXPECT_FALSE(gfx_obj_is_visible(bar->header_image));
    });
}

TEST(NavBarDeathTest, PopWithoutLocation_IsFatal) {
    // EXPECT_EXIT runs the body in a child process, then checks its exit status and matches the
    // message against its error output.
    EXPECT_EXIT(run_with_gui([](Rig& rig) { nav_bar_pop_location(nav_bar_alloc(rig.back_screen())); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "NavBar: no location to pop");
}

} // namespace
} // namespace gui_test

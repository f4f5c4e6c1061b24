// SPDX-License-Identifier: Apache-2.0
// The display mirror in the running system: the GUI service renders both displays, and the back panel (as
// its model decodes it) shows the front picture at twice its size, following its changes.

#include "display_mirror.h"
#include "gui_service_test_fixture.h"

#include "graphics/color.h"
#include "graphics/style.h"

#include <gtest/gtest.h>

namespace {

uint8_t back_px(int x, int y) {
    return host::panel_view().back()[static_cast<size_t>(y) * host::kBackPanelWidth + x];
}

TEST(DisplayMirrorGuiTest, BackPanelShowsTheFrontAndFollowsIt) {
    gui_service_test::run_with_gui([](gui_service_test::Rig& rig) {
        GuiLayer* main = gui_get_layer(rig.gui, GuiLayerIdMain);
        gui_lock(rig.gui);
        Widget* picture = widget_alloc(gui_layer_get_root_widget(main, GuiDisplayIdFront));
        Color white = {};
        white.value = 0xFFFFFFFF;
        widget_set_background_color(picture, white);
        DisplayMirror* mirror = display_mirror_alloc(gui_layer_get_root_widget(main, GuiDisplayIdBack));
        gui_unlock(rig.gui);

        // The back Main layer is 148 px wide: the 144 px picture sits 2 px in from its left edge.
        ASSERT_TRUE(gui_service_test::wait_until([] { return back_px(2, 0) > 0 && back_px(145, 31) > 0; }));
        EXPECT_EQ(back_px(1, 0), 0);
        EXPECT_EQ(back_px(146, 0), 0);
        EXPECT_EQ(back_px(2, 32), 0);

        gui_lock(rig.gui);
        widget_set_visible(picture, false);
        gui_unlock(rig.gui);
        EXPECT_TRUE(gui_service_test::wait_until([] { return back_px(2, 0) == 0 && back_px(145, 31) == 0; }));

        gui_lock(rig.gui);
        display_mirror_free(mirror);
        gui_unlock(rig.gui);
        rig.settle();
    });
}

} // namespace

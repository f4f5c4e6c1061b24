// SPDX-License-Identifier: Apache-2.0
// The GUI service end to end: what applications put on the layers reaches both panels through the display
// services, on the 8 ms render tick; the library's log goes to the device log.

#include "gui_i.h"
#include "gui_service_test_fixture.h"

#include "front_display_test_fixture.h"

#include "core/kernel.h"

#include "graphics/color.h"
#include "graphics/obj.h"
#include "graphics/style.h"
#include "graphics/timer.h"

#include <oled_controller.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace gui_service_test {
namespace {

GfxObj* box(GfxObj* parent, int x, int y, int w, int h, GfxColor colour) {
    GfxObj* obj = gfx_obj_create(parent);
    gfx_obj_set_pos(obj, static_cast<GfxCoord>(x), static_cast<GfxCoord>(y));
    gfx_obj_set_size(obj, static_cast<GfxCoord>(w), static_cast<GfxCoord>(h));
    gfx_obj_set_style_bg_color(obj, colour, GfxPartMain);
    gfx_obj_set_style_bg_opa(obj, GFX_OPA_COVER, GfxPartMain);
    return obj;
}

GfxObj* root(Rig& rig, GuiLayerId layer, GuiDisplayId display) {
    return widget_get_obj(gui_layer_get_root_widget(gui_get_layer(rig.gui, layer), display));
}

// The front test pattern: eight bands 9 px wide, one set of colours above row 8 and another below it, with
// full, middle and low channel values so that the whole gamma curve is crossed.
constexpr uint32_t kFrontColours[2][8] = {
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x804020},
    {0x101010, 0x404040, 0x808080, 0xC0C0C0, 0x200008, 0x002010, 0x6A0DAD, 0x16A34A},
};

front_display_test::Rgb front_pattern(int x, int y) {
    const uint32_t c = kFrontColours[y / 8][x / 9];
    return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

TEST(GuiService, TestPatternReachesBothPanels) {
    run_with_gui([](Rig& rig) {
        // GIVEN a colour pattern on the front Main layer and the 16 grey levels side by side on the back Top
        // layer (grey k has luminance 17 k, panel level k)
        gui_lock(rig.gui);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 8; ++x) {
                box(root(rig, GuiLayerIdMain, GuiDisplayIdFront), x * 9, y * 8, 9, 8,
                    gfx_color_hex(kFrontColours[y][x]));
            }
        }
        for (int k = 0; k < 16; ++k) {
            const auto v = static_cast<uint8_t>(17 * k);
            box(root(rig, GuiLayerIdTop, GuiDisplayIdBack), k * 10, 0, 10, 80, gfx_color_make(v, v, v));
        }
        gui_unlock(rig.gui);

        // THEN the LED matrix shows the same colours within one gamma step
        const std::vector<uint8_t> expected = front_display_test::make_frame(front_pattern);
        EXPECT_TRUE(
            wait_until([&] { return front_display_test::shows(host::panel_view().front(), expected); }, 200));

        // AND the OLED is driven at the same grey levels, and shows each level as one light, brighter
        // level by level
        host::OledController& oled = host::oled_controller();
        ASSERT_TRUE(wait_until(
            [&] {
                const host::OledController::Levels levels = oled.levels();
                for (size_t i = 0; i < levels.size(); ++i) {
                    if (levels[i] != (i % host::kBackPanelWidth) / 10) {
                        return false;
                    }
                }
                return true;
            },
            200));
        ASSERT_TRUE(
            wait_until([] { return host::panel_view().back() == host::oled_controller().picture(); }));
        const host::BackPicture picture = host::panel_view().back();
        std::map<int, uint8_t> light;
        for (size_t i = 0; i < picture.size(); ++i) {
            const int level = static_cast<int>((i % host::kBackPanelWidth) / 10);
            const auto [it, fresh] = light.emplace(level, picture[i]);
            ASSERT_EQ(it->second, picture[i]) << "level " << level << " at pixel " << i;
        }
        // (the panel's grey-scale table gives level 1 no pulse: it is as dark as level 0)
        EXPECT_EQ(light[0], 0);
        EXPECT_EQ(light[1], 0);
        for (int k = 2; k < 16; ++k) {
            EXPECT_GT(light[k], light[k - 1]) << "level " << k;
        }

        // AND the GUI's own frame buffer is the last frame it rendered
        gui_lock(rig.gui);
        const uint8_t* back = gui_display_get_frame_buffer(rig.gui, GuiDisplayIdBack);
        EXPECT_EQ(back[0], 0);
        EXPECT_EQ(back[159], 255);
        const uint8_t* front = gui_display_get_frame_buffer(rig.gui, GuiDisplayIdFront);
        EXPECT_EQ(front[0], 0x00); // blue of the red band
        EXPECT_EQ(front[2], 0xFF); // red
        gui_unlock(rig.gui);
    });
}

TEST(GuiService, BackMainLayerLeavesTheStatusBarStrip) {
    run_with_gui([](Rig& rig) {
        // GIVEN a white widget filling the back Main layer and a grey one filling the front Main layer
        gui_lock(rig.gui);
        Widget* back =
            widget_alloc(gui_layer_get_root_widget(gui_get_layer(rig.gui, GuiLayerIdMain), GuiDisplayIdBack));
        Color white = {};
        white.value = 0xFFFFFFFF;
        widget_set_background_color(back, white);
        Widget* front = widget_alloc(
            gui_layer_get_root_widget(gui_get_layer(rig.gui, GuiLayerIdMain), GuiDisplayIdFront));
        // THEN the back one is 148 px wide and the front one spans the whole display
        EXPECT_EQ(widget_get_width(back), 148);
        EXPECT_EQ(widget_get_height(back), 80);
        EXPECT_EQ(widget_get_width(front), 72);
        EXPECT_EQ(widget_get_height(front), 16);
        gui_unlock(rig.gui);

        // AND the panel shows it lit left of column 148 and dark in the 12 px strip
        ASSERT_TRUE(wait_until([] { return host::oled_controller().levels()[0] == 15; }, 200));
        const host::OledController::Levels levels = host::oled_controller().levels();
        for (size_t i = 0; i < levels.size(); ++i) {
            ASSERT_EQ(levels[i], i % host::kBackPanelWidth < 148 ? 15 : 0) << "pixel " << i;
        }
    });
}

std::vector<uint32_t> g_timer_runs; // under the GUI lock

TEST(GuiService, LibraryRunsEvery8Ticks) {
    run_with_gui([](Rig& rig) {
        gui_lock(rig.gui);
        g_timer_runs.clear();
        GfxTimer* timer =
            gfx_timer_create([](GfxTimer*) { g_timer_runs.push_back(kivo_get_tick()); }, 1, nullptr);
        gui_unlock(rig.gui);
        kivo_delay_tick(200);
        gui_lock(rig.gui);
        gfx_timer_delete(timer);
        const std::vector<uint32_t> runs = g_timer_runs;
        gui_unlock(rig.gui);

        ASSERT_GE(runs.size(), 24U);
        ASSERT_LE(runs.size(), 26U);
        for (size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i] - runs[i - 1], GUI_TICK_INTERVAL) << "run " << i;
        }
    });
}

TEST(GuiService, LibraryLogReachesTheDeviceLog) {
    run_with_gui([](Rig&) { gfx_log(GfxLogLevelWarn, "no %s for %d", "glyph", 42); });
    EXPECT_NE(host_test::device_log().find("[W][Gui] \033[0mno glyph for 42\r\n"), std::string::npos);
}

struct LogCase {
    GfxLogLevel level;
    const char* line;
    const char* logged; // level letter, tag and message
};

TEST(GuiLog, LinesLoseOnlyTheirFinalLineFeed) {
    const LogCase cases[] = {
        {GfxLogLevelInfo, "ready\n", "[I][Gui] \033[0mready\r\n"},
        {GfxLogLevelWarn, "\n", "[W][Gui] \033[0m\r\n"},
        // An empty line stays empty (and nothing before the text is read).
        {GfxLogLevelError, "", "[E][Gui] \033[0m\r\n"},
        // A line without a line feed keeps its last character.
        {GfxLogLevelError, "no feed", "[E][Gui] \033[0mno feed\r\n"},
        {GfxLogLevelTrace, "trace\n", "[D][Gui] \033[0mtrace\r\n"},
        {GfxLogLevelUser, "user\n\n", "[D][Gui] \033[0muser\n\r\n"},
    };
    for (const LogCase& c : cases) {
        host_test::DeviceOptions options;
        options.log_level = KivoLogLevelDebug;
        host_test::run_device([&] { gui_log_line(c.level, c.line); }, options);
        EXPECT_NE(host_test::device_log().find(c.logged), std::string::npos)
            << "line '" << c.line << "' gave: " << host_test::device_log();
    }
}

} // namespace
} // namespace gui_service_test

// SPDX-License-Identifier: Apache-2.0
// The board command "display" in a shell, beside the live GUI and display services.

#include "gui_cli.h"
#include "gui_service_test_fixture.h"

#include "back_display.h"
#include "front_display.h"

#include "cli_registry.h"
#include "cli_shell_fixture.h"

#include "core/record.h"

#include <oled_controller.h>

#include <gtest/gtest.h>

#include <string>

namespace gui_service_test {
namespace {

// The exact usage text, spelling included, that any malformed command line prints.
const std::string kUsage = "Incorect arguments\r\nUsage: display <front|back> <action> <action_args>\r\n"
                           "Actions:\r\n"
                           "\tshow <path_file> - show image from path_file\r\n"
                           "\tbrightness <0-100|auto> - set display brightness value or 'auto'\r\n";
const std::string kPrompt = "\r\n>: ";

// What the command printed for `line`, without the echo of the line and the next prompt.
std::string run(cli_test::ShellSession& session, const std::string& line) {
    // Sends the line with a carriage return and keeps what the shell printed during the exchange.
    std::string output = session.exchange(line + "\r", 50);
    const std::string echo = line + "\r\n";
    // The shell echoes the line first and ends with a fresh prompt; both are checked and cut off.
    EXPECT_EQ(output.substr(0, echo.size()), echo);
    EXPECT_GE(output.size(), echo.size() + kPrompt.size());
    EXPECT_EQ(output.substr(output.size() - kPrompt.size()), kPrompt) << output;
    return output.substr(echo.size(), output.size() - echo.size() - kPrompt.size());
}

void with_command(const std::function<void(Rig&, cli_test::ShellSession&)>& body,
                  const Options& options = {}) {
    run_with_gui(
        [&](Rig& rig) {
            // A registry holding only the display command, marked parallel-safe.
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command_ex(registry, "display", CliCommandFlagParallelSafe, display_cli_command,
                                        nullptr, 4096);
            {
                // The session is scoped so it ends before the registry it uses is freed.
                cli_test::ShellSession session(registry);
                body(rig, session);
            }
            cli_registry_free(registry);
        },
        options);
}

TEST(DisplayCommand, UsageAndErrorTexts) {
    Options options;
    options.ext_files = {{"broken.bin", "not an image"}};
    with_command(
        [](Rig&, cli_test::ShellSession& session) {
            // Missing arguments, an unknown display, an unknown action and a missing brightness
            // value all print the usage text.
            for (const char* line :
                 {"display", "display front", "display front show", "display left show /ext/a.bin",
                  "display back blink 1", "display front brightness"}) {
                EXPECT_EQ(run(session, line), kUsage) << line;
            }
            EXPECT_EQ(run(session, "display front show /ext/missing.bin"),
                      "Error! File not found '/ext/missing.bin'");
            EXPECT_EQ(run(session, "display back show /ext/broken.bin"),
                      "Error! Unable to set '/ext/broken.bin' as image source");
            // Non-digits, a sign, a percent and a decimal point are all refused, with a trailing
            // space after the quoted value.
            for (const char* value : {"abc", "-5", "50%", "1.5"}) {
                EXPECT_EQ(run(session, std::string("display front brightness ") + value),
                          std::string("Error! Unable to parse '") + value + "' as brightness value ");
            }
        },
        options);
    // A refused value stores nothing.
    EXPECT_EQ(stored_front_brightness(), 100);
}

struct BrightnessCase {
    const char* line;
    int stored;
};

// Numbers above 100 are stored as 100, even one too long for 64 bits; "auto" is stored as 255 on
// both displays, but a literal 255 on the back display becomes 100.
TEST(DisplayCommand, BrightnessIsStoredAtMost100OrAuto) {
    const BrightnessCase front_cases[] = {
        {"display front brightness 0", 0},      {"display front brightness 42", 42},
        {"display front brightness 101", 100},  {"display front brightness 99999999999999999999", 100},
        {"display front brightness auto", 255},
    };
    const BrightnessCase back_cases[] = {
        {"display back brightness 7", 7},
        {"display back brightness 150", 100},
        {"display back brightness 255", 100},
        {"display back brightness auto", 255},
    };
    // Each case runs in a fresh GUI, so the other display must still hold its stored 100.
    for (const BrightnessCase& c : front_cases) {
        with_command([&](Rig&, cli_test::ShellSession& session) {
            EXPECT_EQ(run(session, c.line), "");
            auto* front = static_cast<FrontDisplaySrv*>(kivo_record_open(RECORD_FRONT_DISPLAY));
            // The front setting is polled until it matches, while the back value is read once
            // right after the command.
            EXPECT_TRUE(wait_until([&] { return front_display_get_brightness_setting(front) == c.stored; }));
            kivo_record_close(RECORD_FRONT_DISPLAY);
        });
        EXPECT_EQ(stored_front_brightness(), c.stored) << c.line;
        EXPECT_EQ(stored_back_brightness(), 100) << c.line;
    }
    for (const BrightnessCase& c : back_cases) {
        with_command([&](Rig&, cli_test::ShellSession& session) {
            EXPECT_EQ(run(session, c.line), "");
            auto* back = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
            EXPECT_EQ(back_display_get_brightness(back), c.stored);
            kivo_record_close(RECORD_BACK_DISPLAY);
        });
        EXPECT_EQ(stored_back_brightness(), c.stored) << c.line;
        EXPECT_EQ(stored_front_brightness(), 100) << c.line;
    }
}

// Row 8, column 36 of the front panel, at 3 bytes per pixel, is the centre pixel; the top-left
// corner must stay black.
bool front_centre_is(uint8_t r, uint8_t g, uint8_t b) {
    const host::FrontPicture picture = host::panel_view().front();
    const uint8_t* centre = &picture[(8 * host::kFrontPanelWidth + 36) * 3];
    const uint8_t* corner = &picture[0];
    return centre[0] == r && centre[1] == g && centre[2] == b && corner[0] == 0 && corner[1] == 0 &&
           corner[2] == 0;
}

TEST(DisplayCommand, ShowsTheImageOnTheSystemLayerUntilCtrlC) {
    Options options;
    options.ext_files = {{"images/red.bin", bin_image(8, 4, 0xFF0000)},
                         {"images/grey.bin", bin_image(20, 10, 0xFF, true)}};
    with_command(
        [](Rig& rig, cli_test::ShellSession& session) {
            // GIVEN something on the front Main layer
            gui_lock(rig.gui);
            // A widget on the Main layer lies under the System layer where the command shows its
            // image.
            Widget* below = widget_alloc(
                gui_layer_get_root_widget(gui_get_layer(rig.gui, GuiLayerIdMain), GuiDisplayIdFront));
            Color blue = {};
            blue.value = 0xFF0000FF;
            widget_set_background_color(below, blue);
            gui_unlock(rig.gui);

            // WHEN the command shows an image: the red 8 × 4 image covers the centre, the rest stays blue
            EXPECT_EQ(session.exchange("display front show /ext/images/red.bin\r", 50),
                      "display front show /ext/images/red.bin\r\n");
            // The front panel is 72 pixels wide; the red channel of the centre reaching 255 means
            // the image is on screen.
            EXPECT_TRUE(wait_until([] { return host::panel_view().front()[(8 * 72 + 36) * 3] == 255; }, 200));
            const host::FrontPicture shown = host::panel_view().front();
            EXPECT_EQ(shown[(8 * 72 + 36) * 3 + 2], 0); // centre: no blue
            EXPECT_EQ(shown[0], 0);                     // corner: no red
            EXPECT_EQ(shown[2], 255);                   // corner: blue
            EXPECT_EQ(gfx_obj_get_child_count(widget_get_obj(gui_layer_get_root_widget(
                          gui_get_layer(rig.gui, GuiLayerIdSystem), GuiDisplayIdFront))),
                      1U);

            // AND it stays until Ctrl+C, which ends the command and takes it away
            kivo_delay_ms(500);
            EXPECT_EQ(host::panel_view().front(), shown);
            EXPECT_EQ(session.exchange("\x03", 100), kPrompt);
            EXPECT_TRUE(wait_until([] { return host::panel_view().front()[(8 * 72 + 36) * 3] == 0; }, 200));
            gui_lock(rig.gui);
            EXPECT_EQ(gfx_obj_get_child_count(widget_get_obj(gui_layer_get_root_widget(
                          gui_get_layer(rig.gui, GuiLayerIdSystem), GuiDisplayIdFront))),
                      0U);
            gui_unlock(rig.gui);

            // The back display the same way: a white 20 × 10 image in the middle of the panel.
            session.type("display back show /ext/images/grey.bin\r");
            // The back panel's levels are 160 per row; a 20 × 10 image centred on (80, 40) covers
            // rows 35 to 44 and columns 70 to 89, so (35, 70) is inside and (34, 69) is outside.
            EXPECT_TRUE(
                wait_until([] { return host::oled_controller().levels()[40 * 160 + 80] == 15; }, 200));
            EXPECT_EQ(host::oled_controller().levels()[0], 0);
            EXPECT_EQ(host::oled_controller().levels()[35 * 160 + 70], 15);
            EXPECT_EQ(host::oled_controller().levels()[34 * 160 + 69], 0);
            (void)session.exchange("\x03", 100);
            EXPECT_TRUE(wait_until([] { return host::oled_controller().levels()[40 * 160 + 80] == 0; }, 200));
        },
        options);
}

// Hanging up the shell must also end the command and clear the image from the front centre.
TEST(DisplayCommand, HangingUpEndsTheShow) {
    Options options;
    options.ext_files = {{"red.bin", bin_image(8, 4, 0xFF0000)}};
    with_command(
        [](Rig&, cli_test::ShellSession& session) {
            session.type("display front show /ext/red.bin\r");
            EXPECT_TRUE(wait_until([] { return front_centre_is(255, 0, 0); }, 200));
            session.hang_up();
            EXPECT_TRUE(wait_until([] { return front_centre_is(0, 0, 0); }, 500));
        },
        options);
}

} // namespace
} // namespace gui_service_test

// SPDX-License-Identifier: Apache-2.0
// The switch and replacement requests through the live desktop, loader and input services.

#include "desktop_test_fixture.h"

#include "gui.h"
#include "loader_i.h"

#include "core/kernel.h"
#include "core/record.h"

#include <device_test.h>
#include <oled_controller.h>
#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using desktop_test::Rig;
using Strings = std::vector<std::string>;
using Button = coproc::KeysService::Button;

// Even when it is not the first power-on, the power-on application starts before the switch's
// application. On failure the whole device log is printed.
TEST(DesktopSwitchTest, BootAtSettings_PowerOnFirstThenSettingsMenu) {
    desktop_test::Options options;
    options.switch_position = InputSwitchPositionSettings;
    desktop_test::run(
        [](Rig& rig) {
            EXPECT_TRUE(rig.wait_running("Settings menu")) << host_test::device_log();
            EXPECT_EQ(rig.started(), (Strings{"power_on", "settings_menu"}));
        },
        options);
}

TEST(DesktopSwitchTest, MovesDuringPowerOn_OnlyRecordThePosition) {
    desktop_test::Options options;
    options.first_power_on = true;
    desktop_test::run(
        [](Rig& rig) {
            ASSERT_TRUE(rig.wait_running("Power On"));
            // Two moves 30 ms apart while the welcome runs. Neither may start a switch
            // interaction, and neither may write the done file.
            EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionApps));
            kivo_delay_ms(30);
            EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionStatus));
            kivo_delay_ms(500);
            EXPECT_EQ(rig.running(), "Power On");
            EXPECT_EQ(host_test::device_log().find("Switch interaction started"), std::string::npos);
            EXPECT_TRUE(storage_test::read_host_file(desktop_test::done_file_path()).empty());

            // Start ends the welcome. Only the last recorded position, Status, which runs Custom,
            // is started.
            EXPECT_TRUE(rig.keys.click(Button::Start));
            EXPECT_TRUE(rig.wait_running("Custom"));
            EXPECT_EQ(rig.started(), (Strings{"power_on", "custom"}));
            EXPECT_TRUE(std::filesystem::exists(desktop_test::done_file_path()));
        },
        options);
}

// Three moves 30 ms apart. Only the final position, Settings, is started; the Status and Apps
// applications never appear in the start log.
TEST(DesktopSwitchTest, QuickMoves_StartOnlyTheLastPosition) {
    desktop_test::run([](Rig& rig) {
        ASSERT_TRUE(rig.wait_running("Vorn"));
        for (uint8_t position :
             {InputSwitchPositionStatus, InputSwitchPositionApps, InputSwitchPositionSettings}) {
            EXPECT_TRUE(rig.keys.move_switch(position));
            kivo_delay_ms(30);
        }
        EXPECT_TRUE(rig.wait_running("Settings menu"));
        kivo_delay_ms(500);
        EXPECT_EQ(rig.started(), (Strings{"power_on", "vorn", "settings_menu"}));
        // The direction is judged from Vorn to Settings. The move back to Vorn is then Down.
        EXPECT_EQ(desktop_get_switch_direction(rig.desktop), DesktopSwitchDirectionUp);

        EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionVorn));
        EXPECT_TRUE(rig.wait_running("Vorn"));
        EXPECT_EQ(desktop_get_switch_direction(rig.desktop), DesktopSwitchDirectionDown);
    });
}

// True when `seen` held at some tick within `ticks`.
bool seen_within(const std::function<bool()>& seen, uint32_t ticks) {
    // Polls `seen` on the rig's virtual time until it holds or `ticks` pass.
    return host_test::wait_until(seen, ticks);
}

// With the mask file on the card, a move to Apps shows the mask and then hides it. A move to Off
// starts soft_off with no mask and turns the OLED model's display off. A move to Status turns the
// display back on.
TEST(DesktopSwitchTest, MovesUncoverWithTheMask_OffWithoutItAndWithTheBackDisplayAsleep) {
    desktop_test::Options options;
    options.mask_file = true;
    desktop_test::run(
        [](Rig& rig) {
            ASSERT_TRUE(rig.wait_running("Vorn"));
            // (the first application after power-on is uncovered too)
            ASSERT_TRUE(seen_within([&] { return !rig.mask_visible(); }, 1000));
            EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionApps));
            // The mask shows while AppsMenu is already the running application.
            EXPECT_TRUE(seen_within([&] { return rig.mask_visible(); }, 1000));
            EXPECT_EQ(rig.running(), "AppsMenu");
            // It hides itself once its ten frames have played.
            EXPECT_TRUE(seen_within([&] { return !rig.mask_visible(); }, 1000));

            EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionOff));
            // Within 600 ticks of the move to Off, the mask must not appear even once.
            EXPECT_FALSE(seen_within([&] { return rig.mask_visible(); }, 600));
            EXPECT_EQ(rig.running(), "Software Power Off");
            EXPECT_FALSE(host::oled_controller().display_on());

            EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionStatus));
            EXPECT_TRUE(rig.wait_running("Custom"));
            // The display is back on within 500 ticks of leaving Off.
            EXPECT_TRUE(seen_within([&] { return host::oled_controller().display_on(); }, 500));
            EXPECT_EQ(rig.started(), (Strings{"power_on", "vorn", "apps_menu", "soft_off", "custom"}));
        },
        options);
}

// An unknown id starts the Message application with the loader's error text as its arguments. That
// message stays until the next switch move replaces it.
TEST(DesktopSwitchTest, FailedStart_ShowsTheLoaderTextUntilTheNextMove) {
    desktop_test::run([](Rig& rig) {
        ASSERT_TRUE(rig.wait_running("Vorn"));
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "Nowhere", nullptr));
        ASSERT_TRUE(rig.wait_running("Message"));
        EXPECT_STREQ(rig.loader->app.args, "Application \"Nowhere\" not found");

        EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionApps));
        EXPECT_TRUE(rig.wait_running("AppsMenu"));

        // Back ends it, and the switch's application follows.
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "message", nullptr));
        ASSERT_TRUE(rig.wait_running("Message"));
        kivo_delay_ms(50);
        EXPECT_TRUE(rig.keys.click(Button::Back));
        EXPECT_TRUE(rig.wait_running("AppsMenu"));
    });
}

TEST(DesktopSwitchTest, Pinned_MovesAreIgnored) {
    desktop_test::run([](Rig& rig) {
        ASSERT_TRUE(rig.wait_running("Vorn"));
        desktop_pin_current_app(rig.desktop, true);
        EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionApps));
        kivo_delay_ms(500);
        // Vorn is still running 500 ms after the move.
        EXPECT_EQ(rig.running(), "Vorn");

        desktop_pin_current_app(rig.desktop, false);
        EXPECT_TRUE(rig.keys.move_switch(InputSwitchPositionStatus));
        EXPECT_TRUE(rig.wait_running("Custom"));
        // The move while pinned was not remembered: from Vorn, Custom is Up (from Apps it would be Down).
        EXPECT_EQ(desktop_get_switch_direction(rig.desktop), DesktopSwitchDirectionUp);
    });
}

TEST(DesktopSwitchTest, ReplaceRequests_LastWinsAndAFourthWaitingOneIsRefused) {
    desktop_test::run([](Rig& rig) {
        ASSERT_TRUE(rig.wait_running("Vorn"));
        auto* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
        // GIVEN the desktop held up on the GUI lock (as when a menu's input callback asks, from the GUI
        // thread) WHEN four more requests come THEN the fourth is refused at once instead of waiting.
        gui_lock(gui);
        // The desktop takes this first request and then blocks on the GUI lock. The 10 ms pause
        // lets it take the request before the next three queue.
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "custom", nullptr));
        kivo_delay_ms(10);
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "apps_menu", nullptr));
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "clock", "a b"));
        EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "settings_menu", nullptr));
        // The fourth waiting request fails at once rather than blocking the caller.
        EXPECT_FALSE(desktop_replace_current_app(rig.desktop, "vorn", nullptr));
        gui_unlock(gui);
        kivo_record_close(RECORD_GUI);

        EXPECT_TRUE(rig.wait_running("Settings menu"));
        kivo_delay_ms(300);
        // Only the last request, settings_menu, starts. Neither the request the desktop had
        // already taken (custom) nor the other queued ones appear in the start log.
        EXPECT_EQ(rig.started(), (Strings{"power_on", "vorn", "settings_menu"}));
    });
}

TEST(DesktopSwitchTest, ReplaceDuringPowerOn_StartsWhenPowerOnReturns) {
    desktop_test::Options options;
    options.first_power_on = true;
    desktop_test::run(
        [](Rig& rig) {
            ASSERT_TRUE(rig.wait_running("Power On"));
            // The power-on application takes no exit signal: asking it twice must not end the device.
            EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "clock", "x"));
            kivo_delay_ms(500);
            EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "canvas", nullptr));
            kivo_delay_ms(500);
            EXPECT_EQ(rig.running(), "Power On");

            EXPECT_TRUE(rig.keys.click(Button::Start));
            // Once Start is pressed, the latest request, canvas, starts rather than clock, and no
            // switch application starts in between.
            EXPECT_TRUE(rig.wait_running("Canvas"));
            EXPECT_EQ(rig.started(), (Strings{"power_on", "canvas"}));
            // It ends: the switch's choice follows.
            kivo_delay_ms(50); // (its signal callback is installed just after its thread starts)
            EXPECT_EQ(loader_stop(rig.loader), LoaderStatusOk);
            // In the default switch position, the application that follows is Vorn.
            EXPECT_TRUE(rig.wait_running("Vorn"));
        },
        options);
}

} // namespace

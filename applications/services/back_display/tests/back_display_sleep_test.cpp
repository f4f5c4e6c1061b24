// SPDX-License-Identifier: Apache-2.0
// Sleep requests of several clients: the panel sleeps while any of them asks.

#include "back_display_test_fixture.h"

#include "core/kernel.h"

#include <panel_view.h>

#include <gtest/gtest.h>

namespace {

using back_display_test::Frame;
using back_display_test::levels_of;
using back_display_test::Rig;
using back_display_test::run_with_back_display;
using back_display_test::wait_until;

// Counts the commands starting with the byte 0xAF, which these tests count as wakes.
size_t wake_commands(Rig& rig) {
    size_t count = 0;
    for (const host::OledController::Command& command : rig.oled.commands()) {
        count += command.bytes[0] == 0xAF ? 1 : 0;
    }
    return count;
}

// A picture equal to the value-initialised one counts as dark.
bool dark(const host::BackPicture& picture) {
    return picture == host::BackPicture{};
}

TEST(BackDisplaySleep, TwoSleepsAndOneWakeStayAsleepAndAFrameDrawnMeanwhileShowsOnWaking) {
    run_with_back_display([](Rig& rig) {
        Frame frame(BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT, 0xFF);
        back_display_draw(rig.display, frame.data());
        ASSERT_TRUE(wait_until([&] { return !dark(host::panel_view().back()); }, 100));

        back_display_sleep_mode(rig.display, true);
        back_display_sleep_mode(rig.display, true);
        // Taken after both sleeps, so any wake command sent by the following single wake would
        // raise the count.
        const size_t wakes = wake_commands(rig);
        back_display_sleep_mode(rig.display, false);
        ASSERT_TRUE(wait_until([&] { return !rig.oled.display_on(); }, 100));
        kivo_delay_ms(100);
        EXPECT_FALSE(rig.oled.display_on());
        EXPECT_TRUE(dark(host::panel_view().back()));
        // One holder remains, so no wake command went out.
        EXPECT_EQ(wake_commands(rig), wakes);

        frame[0] = 0x00;
        // Drawn while asleep; it must appear as soon as the last holder lets go.
        back_display_draw(rig.display, frame.data());
        back_display_sleep_mode(rig.display, false);
        ASSERT_TRUE(wait_until([&] { return rig.oled.levels() == levels_of(frame); }, 100));
        EXPECT_TRUE(rig.oled.display_on());
        EXPECT_TRUE(wait_until([&] { return !dark(host::panel_view().back()); }, 1));
    });
}

// A wake with no holders still sends the current state (a wake command), and the counter stays at
// zero, so the next sleep takes effect and its wake ends it.
TEST(BackDisplaySleep, WakeWithoutASleepIsIgnoredSoTheNextSleepHolds) {
    run_with_back_display([](Rig& rig) {
        const size_t wakes = wake_commands(rig);
        back_display_sleep_mode(rig.display, false);
        ASSERT_TRUE(wait_until([&] { return wake_commands(rig) > wakes; }, 100));
        EXPECT_TRUE(rig.oled.display_on());

        back_display_sleep_mode(rig.display, true);
        ASSERT_TRUE(wait_until([&] { return !rig.oled.display_on(); }, 100));
        back_display_sleep_mode(rig.display, false);
        ASSERT_TRUE(wait_until([&] { return rig.oled.display_on(); }, 100));
    });
    // The warning is looked for after the device stops, in the whole device log.
    EXPECT_NE(host_test::device_log().find("Wake without a sleep request"), std::string::npos);
}

} // namespace

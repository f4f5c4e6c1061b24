// SPDX-License-Identifier: Apache-2.0
// The first power-on: the welcome waits for Start; Long Back or a quarter of an hour switches off.

#include "desktop_test_fixture.h"

#include "core/kernel.h"

#include <charger_model.h>
#include <device_test.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using Button = coproc::KeysService::Button;
using PowerSwitch = host::ChargerModel::PowerSwitch;

TEST(DesktopPowerOnTest, FirstPowerOn_EndsOnStartOrSwitchesOff) {
    struct Case {
        const char* what;
        std::function<void(desktop_test::Rig&)> act;
        bool done;         // the welcome is not shown again
        bool switched_off; // the charger was told to switch off
    };
    const Case cases[] = {
        {"Start", [](desktop_test::Rig& rig) { EXPECT_TRUE(rig.keys.click(Button::Start)); }, true, false},
        {"Long Back",
         [](desktop_test::Rig& rig) {
             EXPECT_TRUE(rig.keys.press(Button::Back));
             kivo_delay_ms(400);
             EXPECT_TRUE(rig.keys.release(Button::Back));
         },
         false, true},
        {"Short Back and Ok change nothing, 15 minutes switch off",
         [](desktop_test::Rig& rig) {
             EXPECT_TRUE(rig.keys.click(Button::Back));
             EXPECT_TRUE(rig.keys.click(Button::Ok));
             kivo_delay_ms(899000);
             EXPECT_EQ(rig.running(), "Power On");
             EXPECT_TRUE(host::charger().power_switch_writes().empty());
             kivo_delay_ms(1500);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop_test::Options options;
        options.first_power_on = true;
        desktop_test::run(
            [&](desktop_test::Rig& rig) {
                ASSERT_TRUE(rig.wait_running("Power On"));
                kivo_delay_ms(500);
                EXPECT_EQ(rig.running(), "Power On") << "the welcome waits";
                c.act(rig);
                // (without USB power the device would be off by now; the model only records the request)
                EXPECT_TRUE(rig.wait_running("Vorn"));
                EXPECT_EQ(std::filesystem::exists(desktop_test::done_file_path()), c.done);
                EXPECT_EQ(host::charger().power_switch_writes() == std::vector<PowerSwitch>{PowerSwitch::Off},
                          c.switched_off);
            },
            options);
    }
}

} // namespace

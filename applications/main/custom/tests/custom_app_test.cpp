// SPDX-License-Identifier: Apache-2.0
#include "applications_entries.h"

#include <vorn_app_test_fixture.h>

#include <gtest/gtest.h>

namespace {

using coproc::LightPreset;

vorn_app_test::Options custom_options() {
    vorn_app_test::Options options;
    options.entry = custom_app;
    options.appid = "custom";
    options.stand_in_records = {"desktop"};
    return options;
}

bool keep_out_shown(vorn_app_test::Rig& rig) {
    const coproc::LightsState state = rig.lights.state();
    return state.preset == LightPreset::StaticColor && state.color.r == 0x96 && state.color.g == 0 &&
           state.color.b == 0 && rig.matter.switch_state();
}

bool all_off(vorn_app_test::Rig& rig) {
    return rig.lights.state().preset == LightPreset::Off && !rig.matter.switch_state();
}

// Start lights the status lights red and turns the Matter switch on; keys other than Back change nothing;
// Back puts both out and returns to the start menu, from where Start works again.
TEST(CustomApp, StartShowsTheKeepOutStatusUntilBack) {
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            EXPECT_TRUE(all_off(rig));
            rig.click(InputKeyStart);
            ASSERT_TRUE(rig.wait_until([&] { return keep_out_shown(rig); }));

            for (InputKey key : {InputKeyUp, InputKeyDown, InputKeyOk, InputKeyStart}) {
                rig.click(key);
            }
            rig.wait_ms(500);
            EXPECT_TRUE(keep_out_shown(rig));

            rig.click(InputKeyBack);
            ASSERT_TRUE(rig.wait_until([&] { return all_off(rig); }));
            rig.click(InputKeyOk);
            EXPECT_TRUE(rig.wait_until([&] { return keep_out_shown(rig); }));
        },
        custom_options());
}

// Setup leads to the theme page and back; the start menu still works afterwards.
TEST(CustomApp, SetupThemeAndBack) {
    vorn_app_test::run_with_app(
        [](vorn_app_test::Rig& rig) {
            rig.click(InputKeyUp); // Setup
            rig.click(InputKeyOk);
            rig.click(InputKeyOk); // Theme
            rig.click(InputKeyBack);
            rig.click(InputKeyBack);
            rig.wait_ms(300);
            EXPECT_TRUE(all_off(rig));
            rig.click(InputKeyDown); // Start
            rig.click(InputKeyOk);
            EXPECT_TRUE(rig.wait_until([&] { return keep_out_shown(rig); }));
        },
        custom_options());
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The display's start: the chips' configuration, the black frames that bring them in step, and a start that
// has to wait for the battery.

#include "front_display_test_fixture.h"

#include "core/kernel.h"

#include <charger_model.h>

#include <gtest/gtest.h>

namespace {

using namespace front_display_test;

// The body runs only after run_with_display has let the start settle, so everything here is read
// back from the panel model. The model is asked, for each chip, about the three parts of four
// registers. Register 2 is the only one whose parts differ.
TEST(FrontDisplayStart, ConfiguresAllThreeChips_ThenSendsElevenBlackFrames_TheFirstTenWithVsync) {
    run_with_display([](Rig& rig) {
        struct Register {
            int reg;
            uint16_t part1, part2, part3;
        };
        for (int chip = 0; chip < host::FrontPanel::kChips; ++chip) {
            for (const Register& r :
                 {Register{1, 0x1730, 0x1730, 0x1730}, Register{2, 0x7FFF, 0x73FF, 0x5FFF},
                  Register{3, 0x41F7, 0x41F7, 0x41F7}, Register{4, 0x4001, 0x4001, 0x4001}}) {
                // Each failure is streamed with the chip and register, so a wrong value names the
                // part that differs.
                EXPECT_EQ(rig.panel.chip_register(chip, r.reg, 1), r.part1) << chip << " " << r.reg;
                EXPECT_EQ(rig.panel.chip_register(chip, r.reg, 2), r.part2) << chip << " " << r.reg;
                EXPECT_EQ(rig.panel.chip_register(chip, r.reg, 3), r.part3) << chip << " " << r.reg;
            }
            // Besides its registers, each chip must end the start with its outputs switched on.
            EXPECT_TRUE(rig.panel.chip_outputs_on(chip)) << chip;
        }
        // The counters cover the whole start: five Preactive sequences and ten vsyncs. The power
        // test expects 20 vsyncs after a second start, so the count accumulates across starts.
        EXPECT_EQ(rig.panel.preactive_count(), 5U);
        EXPECT_EQ(rig.panel.vsync_count(), 10U);
        // Each of the first eleven transfers is a full frame. It is 13824 bytes, which is 384
        // groups of 36 bytes (three stream positions of 12 bytes each). Each group ends in one
        // latch, giving 384.
        const std::vector<host::FrontPanel::Transfer> transfers = rig.panel.transfers();
        ASSERT_GE(transfers.size(), 11U);
        for (size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(transfers[i].bytes, 13824U) << i;
            EXPECT_EQ(transfers[i].latches, 384U) << i;
            // Only the last black frame goes out without a vsync in front of it.
            EXPECT_EQ(transfers[i].vsync_before, i < 10) << i;
            EXPECT_TRUE(is_black(transfers[i].content)) << i;
        }
        // After the start the scan keeps running while the picture stays black, because the last
        // frame sent was black.
        EXPECT_TRUE(rig.panel.scan_running());
        EXPECT_TRUE(is_black(rig.panel.picture()));
    });
    // The log is read after run_with_display returns, so it holds the whole run, including the
    // colour reset sequence before the text.
    EXPECT_NE(host_test::device_log().find("[FrontDisplaySrv] \033[0mFront Display Service started"),
              std::string::npos);
}

// GIVEN no battery at start WHEN a frame is drawn THEN nothing reaches the chips; once power says the battery
// is ready, or the power line comes back on, the display starts and shows that frame.
TEST(FrontDisplayStart, WithoutBattery_StartsWhenTheBatteryIsReadyOrAtTheNextOn) {
    // A trigger is called from the test thread once the display has been seen to stay idle.
    struct Case {
        const char* name;
        std::function<void(Rig&)> trigger;
    };
    const Case cases[] = {
        {"battery arrives",
         [](Rig&) {
             // The model's current battery is copied first so that only its presence changes.
             host::ChargerModel::Battery battery = host::charger().battery();
             battery.present = true;
             host::charger().set_battery(battery);
         }},
        {"power line off and on",
         [](Rig& rig) {
             // The line is held low for 20 ms and then released, which makes the service start the
             // display again.
             rig.panel.board_pull_power(true);
             kivo_delay_ms(20);
             rig.panel.board_pull_power(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options default to a present battery, so this is the only change from a normal boot.
        Options options;
        options.battery_present = false;
        run_with_display(
            [&](Rig& rig) {
                const auto frame = make_frame([](int x, int y) {
                    return Rgb{uint8_t(x * 3), 200, uint8_t(y * 15)};
                });
                front_display_draw(rig.display, frame.data());
                // Half a second of virtual time passes with a frame pending, which is long enough
                // to show that nothing was sent.
                kivo_delay_ms(500);
                EXPECT_TRUE(rig.panel.transfers().empty());
                EXPECT_FALSE(rig.panel.scan_running());
                c.trigger(rig);
                // Three seconds is the upper bound for the start and the first frame after the
                // trigger.
                EXPECT_TRUE(wait_until([&] { return shows(rig.panel.picture(), frame); }, 3000));
                // Exactly ten vsyncs means a single start took place, the one after the trigger.
                // The boot without a battery made no start.
                EXPECT_EQ(rig.panel.vsync_count(), 10U);
            },
            options);
        // The device log is checked after each case's run has ended.
        EXPECT_NE(host_test::device_log().find("Battery not ready"), std::string::npos);
    }
}

TEST(FrontDisplayStartDeathTest, DrawingANullFrameIsFatal) {
    // The threadsafe style re-runs the test binary in the child process. This matters because
    // run_with_display starts service threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The service is expected to exit with code 86 and print the named message.
    EXPECT_EXIT(run_with_display([](Rig& rig) { front_display_draw(rig.display, nullptr); }),
                ::testing::ExitedWithCode(86), "front_display_draw: null argument");
}

} // namespace

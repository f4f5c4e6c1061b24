// SPDX-License-Identifier: Apache-2.0
// Card repairs behind the OK key: which presses start them, and the reboot that ends them.

#include "supervisor_test_fixture.h"

#include <host/board.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace supervisor_test {
namespace {

// A device reset ends the run: the child process prints the device's log and exits.
void report_reset() {
    host::board().reset = [] {
        std::fprintf(stderr, "device reset\n%s", host_test::device_log().c_str());
        std::_Exit(0);
    };
}

Options no_card() {
    Options options;
    options.gui.card.card_present = false;
    return options;
}

TEST(SupervisorRepair, NoPartitionsSwallowsEveryKeyButAPhysicalOkPress) {
    run(
        [](Rig& rig) {
            ASSERT_EQ(rig.shown(), SupervisorWarningTypeStorageNoPartitions);
            for (const InputKey key : {InputKeyUp, InputKeyBack, InputKeyStart, InputKeyVorn}) {
                rig.press(key, InputTypePress);
                rig.press(key, InputTypeShort);
                rig.press(key, InputTypeRelease);
            }
            rig.press(InputKeyOk, InputTypeShort);
            rig.press(InputKeyOk, InputTypeLong);
            // From the network (the HTTP API, the cloud) an OK press must not wipe the card.
            rig.press(InputKeyOk, InputTypePress, InputSequenceSourceNetwork);
            rig.press(InputKeyOk, InputTypeRelease, InputSequenceSourceNetwork);
            rig.gui.settle();
            EXPECT_TRUE(rig.passed().empty());
            EXPECT_EQ(rig.shown(), SupervisorWarningTypeStorageNoPartitions);
            EXPECT_EQ(log_count("OK pressed event received"), 0U);
            EXPECT_EQ(log_count("Creating filesystem"), 0U);
        },
        no_card());
}

TEST(SupervisorRepairDeathTest, FailedFilesystemCreationStillReboots) {
    EXPECT_EXIT(
        {
            report_reset();
            run(
                [](Rig& rig) {
                    rig.press(InputKeyOk, InputTypePress);
                    host_test::wait_until([] { return false; }, 2000);
                },
                no_card());
        },
        testing::ExitedWithCode(0),
        "device reset\n.*OK pressed event received.*Creating filesystem\\.\\.\\..*Failed to make filesystem: "
        ".*Rebooting\\.\\.\\.");
}

TEST(SupervisorRepairDeathTest, BrokenExternalVolumeIsFormattedThenRebooted) {
    EXPECT_EXIT(
        {
            report_reset();
            Options options;
            options.gui.card.external_mount_fails = true;
            run(
                [](Rig& rig) {
                    rig.press(InputKeyOk, InputTypePress);
                    host_test::wait_until([] { return false; }, 2000);
                },
                options);
        },
        testing::ExitedWithCode(0),
        "device reset\n.*Formatting external partition\\.\\.\\..*External partition formatted successfully"
        ".*Rebooting\\.\\.\\.");
}

// GIVEN a press taken while the repair offer was shown
// WHEN a warning without an OK action has come up before the press is handled
// THEN nothing runs: no repair, no reboot, no crash.
TEST(SupervisorRepair, OkHandledAfterTheWarningChangedDoesNothing) {
    Options options;
    options.gui.card.external_mount_fails = true;
    run(
        [](Rig& rig) {
            ASSERT_EQ(rig.shown(), SupervisorWarningTypeStorageNoExternal);
            rig.post(SupervisorEventTypeBatteryNotPresent);
            rig.post(SupervisorEventTypeOKPressed);
            ASSERT_TRUE(host_test::wait_until([] { return log_count("OK pressed event received") == 1; }));
            rig.gui.settle();
            EXPECT_EQ(rig.shown(), SupervisorWarningTypeBatteryNotReady);
            EXPECT_EQ(log_count("Formatting"), 0U);
        },
        options);
}

} // namespace
} // namespace supervisor_test

// SPDX-License-Identifier: Apache-2.0
// The Matter service against the co-processor model's Matter node over the real intercom.

#include "matter_test_fixture.h"

#include "core/kernel.h"

#include <coprocessor.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using coproc::MatterService;
using matter_test::MatterOptions;
using matter_test::Rig;
using matter_test::run_with_matter;

TEST(MatterService, SwitchStateBothWays) {
    run_with_matter([](Rig& rig) {
        EXPECT_FALSE(matter_get_switch_state(rig.matter));
        matter_set_switch_state(rig.matter, true);
        // The set call returns once the service has sent the frame; the model gets it a little
        // later, hence the wait.
        ASSERT_TRUE(host_test::wait_until([&] { return rig.model.switch_state(); }, 100));
        EXPECT_TRUE(matter_get_switch_state(rig.matter));
        // The device's own change is no event: only a controller's is.
        EXPECT_TRUE(rig.events().empty());

        // The model, acting as a controller, flips the state from on to off; the service mirrors
        // it and publishes value 0.
        ASSERT_TRUE(rig.model.toggle_switch());
        ASSERT_TRUE(rig.wait_for_events(1));
        EXPECT_EQ(rig.events()[0].type, MatterEventTypeSwitchState);
        EXPECT_EQ(rig.events()[0].value, 0);
        EXPECT_FALSE(matter_get_switch_state(rig.matter));
        ASSERT_TRUE(rig.model.toggle_switch());
        ASSERT_TRUE(rig.wait_for_events(2));
        EXPECT_EQ(rig.events()[1].value, 1);
        EXPECT_TRUE(matter_get_switch_state(rig.matter));
        // Every frame the service sent was one the model accepted.
        EXPECT_EQ(rig.model.rejected_count(), 0U);
    });
}

TEST(MatterService, StartupModeAndResetReachTheCoprocessor) {
    run_with_matter([](Rig& rig) {
        // Includes MatterSwitchStartupModeLast, the highest value the range check allows.
        for (const MatterSwitchStartupMode mode :
             {MatterSwitchStartupModeToggle, MatterSwitchStartupModeLast, MatterSwitchStartupModeOff}) {
            matter_set_switch_startup_mode(rig.matter, mode);
            // The unary plus prints the mode as a number in the failure message.
            ASSERT_TRUE(host_test::wait_until([&] { return rig.model.startup_mode() == mode; }, 100))
                << +mode;
        }
        matter_factory_reset(rig.matter);
        ASSERT_TRUE(host_test::wait_until([&] { return rig.model.reset_count() == 1; }, 100));
        EXPECT_EQ(rig.model.rejected_count(), 0U);
    });
}

// GIVEN a node that completes commissioning THEN the codes are filled, the window is 900 s, the status
// events arrive in order and the device counts as commissioned until a factory reset.
TEST(MatterService, CommissioningGivesCodesAndJoinsAFabric) {
    run_with_matter([](Rig& rig) {
        EXPECT_FALSE(matter_is_commissioned(rig.matter));
        // Stale contents show that the codes replace the caller's texts rather than extend them.
        KivoString* qr = kivo_string_alloc_set_str("stale");
        KivoString* manual = kivo_string_alloc_set_str("stale");
        EXPECT_EQ(matter_enable_commissioning(rig.matter, qr, manual), 900U);
        EXPECT_STREQ(kivo_string_get_cstr(qr), MatterService::kQrCode);
        EXPECT_STREQ(kivo_string_get_cstr(manual), MatterService::kManualCode);
        kivo_string_free(qr);
        kivo_string_free(manual);

        // The node reports started, then complete; the fabric count comes in its own frame, hence
        // the separate wait for matter_is_commissioned.
        ASSERT_TRUE(rig.wait_for_events(2));
        const auto events = rig.events();
        EXPECT_EQ(events[0].type, MatterEventTypeCommissioning);
        EXPECT_EQ(events[0].value, MatterCommissioningStatusStarted);
        EXPECT_EQ(events[1].value, MatterCommissioningStatusComplete);
        ASSERT_TRUE(host_test::wait_until([&] { return matter_is_commissioned(rig.matter); }, 100));

        // After the reset the node reports zero fabrics, which makes matter_is_commissioned false.
        matter_factory_reset(rig.matter);
        ASSERT_TRUE(host_test::wait_until([&] { return !matter_is_commissioned(rig.matter); }, 100));
        // The codes carry the passcode: never in the log.
        EXPECT_EQ(host_test::device_log().find(MatterService::kManualCode), std::string::npos);
    });
    // Checked again after run_with_matter returns, so the log of the whole run is covered.
    EXPECT_EQ(host_test::device_log().find(MatterService::kManualCode), std::string::npos);
}

TEST(MatterService, CommissioningFailureAndTimeout) {
    struct Case {
        MatterService::Outcome outcome;
        size_t window;
        bool timeout_logged;
    };
    // A node that answers with failure still gives codes and the 900 s window; a silent one gives
    // 0 and the timeout line in the log.
    for (const Case& c :
         {Case{MatterService::Outcome::Failed, 900, false}, Case{MatterService::Outcome::Silent, 0, true}}) {
        MatterOptions options;
        options.outcome = c.outcome;
        run_with_matter(
            [&](Rig& rig) {
                KivoString* qr = kivo_string_alloc_set_str("stale");
                KivoString* manual = kivo_string_alloc_set_str("stale");
                const uint32_t start = kivo_get_tick();
                EXPECT_EQ(matter_enable_commissioning(rig.matter, qr, manual), c.window);
                if (c.window == 0) {
                    // Bounded by the one-second wait, and both texts left empty.
                    const uint32_t waited = kivo_get_tick() - start;
                    // At least the full wait, and at most 10 ticks beyond it.
                    EXPECT_GE(waited, 1000U);
                    EXPECT_LE(waited, 1010U);
                    EXPECT_EQ(kivo_string_size(qr), 0U);
                    EXPECT_EQ(kivo_string_size(manual), 0U);
                } else {
                    ASSERT_TRUE(rig.wait_for_events(2));
                    // The second commissioning event carries the failure status.
                    EXPECT_EQ(rig.events()[1].value, MatterCommissioningStatusFailed);
                }
                kivo_string_free(qr);
                kivo_string_free(manual);
                // Neither outcome adds a fabric.
                EXPECT_FALSE(matter_is_commissioned(rig.matter));
            },
            options);
        // Checked after the run, over the whole device log.
        EXPECT_EQ(host_test::device_log().find("[E][MatterSrv] \033[0mCommissioning response timeout") !=
                      std::string::npos,
                  c.timeout_logged)
            << host_test::device_log();
    }
}

// Pairing codes that nobody asked for are dropped, and the frames after them are handled as usual.
TEST(MatterService, UnaskedCodesAreDropped) {
    run_with_matter([](Rig& rig) {
        std::array<uint8_t, MatterService::kFrameSize> codes{};
        // Type 4 is PairingCodes, with one code character and zeros elsewhere.
        codes[0] = 4;
        codes[1] = 'X';
        ASSERT_TRUE(rig.coprocessor.send(MatterService::kChannel, codes.data(), codes.size()));
        // A SwitchState frame (type 0) with value 1.
        std::array<uint8_t, MatterService::kFrameSize> on{};
        on[1] = 1;
        ASSERT_TRUE(rig.coprocessor.send(MatterService::kChannel, on.data(), on.size()));
        ASSERT_TRUE(rig.wait_for_events(1));
        EXPECT_TRUE(matter_get_switch_state(rig.matter));
        // Only the switch event arrived: the unasked codes published nothing.
        EXPECT_EQ(rig.events().size(), 1U);
    });
}

TEST(MatterServiceDeathTest, BrokenLinkContractIsFatal) {
    // The threadsafe style re-runs the test binary for the child, since the rig runs several
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        size_t size;
        uint8_t type;
        const char* message;
    };
    // Sizes one below and one above the 284-byte frame, the outgoing-only Commission type 3 and
    // type 7 past the enum, each fatal in matter_rx_callback with its own message.
    for (const Case& c :
         {Case{283, 0, "Matter frame of wrong size"}, Case{285, 0, "Matter frame of wrong size"},
          Case{284, 3, "Matter frame of unexpected type"}, Case{284, 7, "Matter frame of unexpected type"}}) {
        // The wait gives the intercom thread time to receive the frame and crash; a body that
        // returns without a crash fails the expectation.
        EXPECT_EXIT(run_with_matter([&](Rig& rig) {
                        std::vector<uint8_t> frame(c.size, 0);
                        frame[0] = c.type;
                        (void)rig.coprocessor.send(MatterService::kChannel, frame.data(), frame.size());
                        (void)host_test::wait_until([] { return false; }, 200);
                    }),
                    ::testing::ExitedWithCode(86), c.message)
            << c.size << " " << +c.type;
    }
}

} // namespace

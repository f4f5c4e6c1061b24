// SPDX-License-Identifier: Apache-2.0
// Which warning shows, with which texts, and which keys it lets through: at start, for the battery, the
// power-off countdown and link errors.

#include "supervisor_test_fixture.h"

#include "core/kernel.h"

#include <charger_model.h>
#include <coprocessor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace supervisor_test {
namespace {

using host_test::wait_until;

constexpr uint16_t kNormalMv = 3800;
constexpr uint16_t kLowMv = 3200;
constexpr uint16_t kCriticalMv = 2950;

// The seconds of the countdown on the front display, -1 when it shows none.
int seconds_shown(Rig& rig) {
    const std::string text = rig.front_text();
    const std::string prefix = "Connect charger\nPower off in ";
    if (text.rfind(prefix, 0) != 0) {
        return -1;
    }
    return std::atoi(text.c_str() + prefix.size());
}

struct BootCase {
    const char* name;
    bool card_present;
    bool backup_fails;
    bool external_fails;
    bool battery_present;
    SupervisorWarningType shown;
    const char* front;
    const char* log;
};

TEST(SupervisorStart, ShowsWhatIsWrongAtBoot) {
    const BootCase cases[] = {
        {"all well", true, false, false, true, SupervisorWarningTypeMax, "", "All partitions are OK"},
        {"no card", false, false, false, true, SupervisorWarningTypeStorageNoPartitions,
         "No partitions\nPress OK to format", "No partitions found"},
        // The card service mounts /ext only after /bkp passed its check.
        {"backup broken", true, true, false, true, SupervisorWarningTypeStorageNoPartitions,
         "No partitions\nPress OK to format", "No partitions found"},
        {"external broken", true, false, true, true, SupervisorWarningTypeStorageNoExternal,
         "Partition corrupted\nPress OK to format", "External partition not found"},
        // The power service announced the missing battery before the supervisor listened: only reading
        // the state after subscribing finds it.
        {"no battery", true, false, false, false, SupervisorWarningTypeBatteryNotReady,
         "Battery not present\nConnect battery", "All partitions are OK"},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.gui.card.card_present = c.card_present;
        options.gui.card.backup_mount_fails = c.backup_fails;
        options.gui.card.external_mount_fails = c.external_fails;
        options.before_start = [&] {
            if (!c.battery_present) {
                set_battery(false, kNormalMv);
                EXPECT_TRUE(wait_until([] { return log_count("Battery is not present") == 1; }, 3000));
            }
        };
        run(
            [&](Rig& rig) {
                EXPECT_EQ(rig.shown(), c.shown);
                EXPECT_EQ(rig.front_text(), c.front);
                EXPECT_EQ(log_count(c.log), 1U);
            },
            options);
    }
}

TEST(SupervisorBattery, LowShowsFiveSecondsUnlessStoppedFirst) {
    for (const bool recovers : {false, true}) {
        run([&](Rig& rig) {
            set_battery(true, kLowMv);
            ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryLow));
            const uint32_t shown_at = kivo_get_tick();
            EXPECT_EQ(rig.front_text(), "Battery low");
            EXPECT_EQ(rig.back_text(), "Battery low");
            // Not blocking: keys reach the application.
            rig.press(InputKeyBack, InputTypeShort);
            EXPECT_EQ(rig.passed().size(), 1U);
            if (recovers) {
                // Charging ends the low state at the power service's next reading.
                host::charger().set_charge_state(host::ChargerModel::ChargeState::Fast);
                set_usb(true);
                ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeMax, 4000));
                EXPECT_LT(kivo_get_tick() - shown_at, 4500U);
            } else {
                kivo_delay_ms(4900);
                EXPECT_EQ(rig.shown(), SupervisorWarningTypeBatteryLow);
                ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeMax, 200));
            }
            EXPECT_EQ(rig.front_text(), "");
            EXPECT_EQ(log_count("Clearing battery low warning"), 1U);
        });
    }
}

TEST(SupervisorBattery, CriticalCountsDownAndSwitchesOff) {
    std::atomic<int> switch_writes{0};
    run([&](Rig& rig) {
        host::charger().set_power_switch_listener(
            [&](host::ChargerModel::PowerSwitch) { switch_writes.fetch_add(1); });
        set_battery(true, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical));
        EXPECT_EQ(rig.front_text(), "Connect charger\nPower off in 30 sec.");
        ASSERT_TRUE(
            wait_until([&] { return rig.front_text() != "Connect charger\nPower off in 30 sec."; }, 1100));
        EXPECT_EQ(rig.front_text(), "Connect charger\nPower off in 29 sec.");
        EXPECT_EQ(rig.back_text(), "Battery critical\nPlease connect charger\nPower off in 29 sec.");
        EXPECT_EQ(switch_writes.load(), 0);
        ASSERT_TRUE(wait_until([&] { return switch_writes.load() > 0; }, 30000));
        EXPECT_EQ(rig.front_text(), "Connect charger\nPower off in 0 sec.");
        EXPECT_EQ(log_count("Battery critical timeout reached"), 1U);
        host::charger().set_power_switch_listener(nullptr);
    });
}

// The power-off is refused while USB power is present (without charging); the count stays at 0 and every
// second tries again.
TEST(SupervisorBattery, RefusedPowerOffKeepsTheCountAtZeroAndRetries) {
    run([&](Rig& rig) {
        set_battery(true, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical));
        host::charger().set_charge_state(host::ChargerModel::ChargeState::Not);
        set_usb(true);
        ASSERT_TRUE(wait_until([] { return log_count("Power off failed") >= 3; }, 35000));
        EXPECT_EQ(rig.front_text(), "Connect charger\nPower off in 0 sec.");
        EXPECT_EQ(rig.back_text(), "Battery critical\nPlease connect charger\nPower off in 0 sec.");
        EXPECT_EQ(log_count("Battery critical timeout reached"), log_count("Power off failed"));
    });
}

TEST(SupervisorBattery, CriticalCountPausesUnderTheMissingBattery) {
    run([&](Rig& rig) {
        set_battery(true, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical));
        ASSERT_TRUE(wait_until([&] { return seconds_shown(rig) == 27; }, 3500));
        set_battery(false, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryNotReady));
        EXPECT_EQ(rig.back_text(), "Battery not present\nPlease connect battery\n>_<");
        // Blocking: nothing reaches the application.
        rig.press(InputKeyOk, InputTypePress);
        rig.press(InputKeyUp, InputTypeShort);
        EXPECT_TRUE(rig.passed().empty());
        kivo_delay_ms(5000);

        set_battery(true, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical));
        // Back where it stopped, give or take the ticks around the battery's coming and going: the 5 s
        // under the other warning did not count.
        const int resumed = seconds_shown(rig);
        EXPECT_GE(resumed, 24);
        EXPECT_LE(resumed, 27);
        ASSERT_TRUE(wait_until([&] { return seconds_shown(rig) == resumed - 1; }, 1100));
    });
}

TEST(SupervisorBattery, ANewCriticalSpellCountsFrom30Again) {
    run([&](Rig& rig) {
        set_battery(true, kCriticalMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical));
        ASSERT_TRUE(wait_until([&] { return seconds_shown(rig) == 27; }, 3500));
        // Charging ends the spell; unplugged, the battery is as critical as before.
        host::charger().set_charge_state(host::ChargerModel::ChargeState::Fast);
        set_usb(true);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeMax, 3000));
        set_usb(false);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryCritical, 3000));
        EXPECT_EQ(rig.front_text(), "Connect charger\nPower off in 30 sec.");
    });
}

TEST(SupervisorIntercom, ErrorShowsItsTextButBatteryLowWins) {
    run([&](Rig& rig) {
        rig.coproc.set_responsive(false);
        EXPECT_EQ(intercom_tx(rig.intercom, IntercomChannelWifi, "x", 1, KivoWaitForever), 1U);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeIntercomError, 3000));
        EXPECT_EQ(rig.front_text(), "Intercom error\nUpdate firmware");
        EXPECT_EQ(rig.back_text(), "Intercom error\nPlease update firmware\n\"Other side has died\"");
        EXPECT_EQ(log_count("Intercom error received: Other side has died"), 1U);
        rig.press(InputKeyDown, InputTypeShort);
        EXPECT_TRUE(rig.passed().empty());

        // Both active: the low battery shows and lets keys through.
        // The power service's filtered voltage takes some 18 s down to the low level.
        set_battery(true, kLowMv);
        ASSERT_TRUE(wait_shown(rig, SupervisorWarningTypeBatteryLow, 25000));
        EXPECT_EQ(rig.front_text(), "Battery low");
        rig.press(InputKeyDown, InputTypeShort);
        EXPECT_EQ(rig.passed().size(), 1U);
        rig.coproc.set_responsive(true);
    });
}

} // namespace
} // namespace supervisor_test

// SPDX-License-Identifier: Apache-2.0
// The battery model: charge estimates, the battery state machine and its events on a live service.

#include "power_i.h"
#include "power_test_fixture.h"

#include "core/log.h"
#include "core/pubsub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace power_test {
namespace {

using Charge = host::ChargerModel::ChargeState;

// Each case gives voltage, signed current, charging flag and the expected percentage; the streamed
// text names a failing case.
TEST(PowerBattery, ChargeEstimate_Table) {
    struct Case {
        uint32_t mv;
        int32_t ma;
        bool charging;
        uint8_t percent;
    };
    const Case cases[] = {
        {3644, -300, false, 45},                            // the low load table exactly
        {3644, -2500, false, 58},                           // the high load table (55 + 5 * 30 / 48)
        {3644, 0, false, 43},                               // below the low table's figure
        {2600, -300, false, 0},                             // first entry or less
        {2500, -300, false, 0},   {4200, -300, false, 100}, // last entry or more
        {4250, -300, false, 100}, {3736, 300, true, 45},    // charging with current: the charge tables
        {3736, 300, false, 52},                             // the same voltage on the load tables
        {3736, -300, true, 52},                             // charging without current: load tables
        {3100, 30000, true, 0},                             // negative result
    };
    for (const Case& c : cases) {
        EXPECT_EQ(power_get_battery_charge(c.mv, c.ma, c.charging), c.percent)
            << c.mv << " mV " << c.ma << " mA charging " << c.charging;
    }
}

TEST(PowerBattery, ThermistorConversion) {
    // 10 kOhm at 25 °C behind 5.23 kOhm with 31.6 kOhm in parallel: x / ((1 - x) * 5230) = 1/10000 + 1/31600.
    const float parallel = 1.0f / (1.0f / 10000.0f + 1.0f / 31600.0f);
    // x is the thermistor's share of the supply, passed as a percentage.
    const float x = parallel / (parallel + 5230.0f);
    EXPECT_NEAR(power_get_temperature_battery_celsius(x * 100.0f), 25.0f, 0.05f);
    // A larger share of the supply across the thermistor is a colder battery.
    EXPECT_GT(power_get_temperature_battery_celsius(40.0f), power_get_temperature_battery_celsius(60.0f));
}

// Pubsub callback: the context is the test's vector, and each published event's type is appended
// to it.
void collect(const void* message, void* context) {
    static_cast<std::vector<PowerEventType>*>(context)->push_back(
        static_cast<const PowerEvent*>(message)->type);
}

// The steps walk every transition and show the hysteresis: Low starts below 3300 mV but Normal
// returns only above 3500 mV, Critical starts below 3100 mV but Low returns only above 3300 mV,
// and charging gives Normal even at 2900 mV.
TEST(PowerBattery, StateMachine_Walk) {
    host_test::run_device(
        [] {
            Power power = {};
            power.event_pubsub = kivo_pubsub_alloc();
            std::vector<PowerEventType> events;
            KivoPubSubSubscription* subscription =
                kivo_pubsub_subscribe(power.event_pubsub, collect, &events);
            struct Step {
                uint32_t mv;
                bool charging;
                PowerBatteryState state;
                std::vector<PowerEventType> events;
            };
            const Step steps[] = {
                {3300, false, PowerBatteryStateNormal, {}},
                {3299, false, PowerBatteryStateLow, {PowerEventBatteryNormalStop, PowerEventBatteryLowStart}},
                {3500, false, PowerBatteryStateLow, {}},
                {3099,
                 false,
                 PowerBatteryStateCritical,
                 {PowerEventBatteryLowStop, PowerEventBatteryCriticalStart}},
                {3300, false, PowerBatteryStateCritical, {}},
                {3301,
                 false,
                 PowerBatteryStateLow,
                 {PowerEventBatteryCriticalStop, PowerEventBatteryLowStart}},
                {3501,
                 false,
                 PowerBatteryStateNormal,
                 {PowerEventBatteryLowStop, PowerEventBatteryNormalStart}},
                {3099,
                 false,
                 PowerBatteryStateCritical,
                 {PowerEventBatteryNormalStop, PowerEventBatteryCriticalStart}},
                {3501,
                 false,
                 PowerBatteryStateNormal,
                 {PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}},
                {3100, false, PowerBatteryStateLow, {PowerEventBatteryNormalStop, PowerEventBatteryLowStart}},
                {2900,
                 true,
                 PowerBatteryStateNormal,
                 {PowerEventBatteryLowStop, PowerEventBatteryNormalStart}},
                {2900, true, PowerBatteryStateNormal, {}},
            };
            for (const Step& step : steps) {
                // Cleared each step so a step's list holds only its own events, the stop of the
                // old state before the start of the new.
                events.clear();
                power_process_battery_state(&power, step.mv, step.charging);
                EXPECT_EQ(power.battery_state, step.state) << step.mv;
                EXPECT_EQ(events, step.events) << step.mv;
            }
            kivo_pubsub_unsubscribe(power.event_pubsub, subscription);
        },
        {.log_level = KivoLogLevelDebug});
    // The transition line is written at debug level, the level this run_device was given.
    EXPECT_NE(host_test::device_log().find("Battery state transition: Normal -> Low"), std::string::npos);
}

// Keeps only battery state events, those whose value is at most PowerEventBatteryCriticalStop.
std::vector<PowerEventType> battery_state_events(const std::vector<PowerEventType>& events) {
    std::vector<PowerEventType> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](PowerEventType type) { return type <= PowerEventBatteryCriticalStop; });
    return out;
}

// Runs ticks until `type` was published (at most `limit` seconds); false when it never was.
bool run_until(Device& device, PowerEventType type, uint32_t limit = 90) {
    // The events are checked before each tick, so an event already published returns true without
    // running a tick.
    for (uint32_t i = 0; i < limit; ++i) {
        const auto events = device.events();
        if (std::find(events.begin(), events.end(), type) != events.end()) {
            return true;
        }
        run_seconds(1);
    }
    return false;
}

// After the first tick readings are filtered, so run_until waits for each threshold instead of a
// fixed time.
TEST(PowerBattery, DischargeWalk_LowCriticalThenUsbCharging) {
    Options options;
    options.battery.voltage_mv = 3800;
    options.battery.current_ma = -500;
    run_with_power(
        [](Device& device) {
            run_seconds(1);
            PowerInfo info = {};
            power_get_info(device.power, &info);
            // First tick: the filter takes the raw reading.
            EXPECT_EQ(info.voltage_battery, 3800.0f);
            EXPECT_EQ(info.charge, power_get_battery_charge(3800, -500, false));
            EXPECT_FALSE(info.is_charging);

            // 3200 mV lies between the Critical and Low thresholds, so the walk stops at Low
            // first.
            set_battery_voltage(3200, -500);
            ASSERT_TRUE(run_until(device, PowerEventBatteryLowStart));
            power_get_info(device.power, &info);
            EXPECT_LE(info.voltage_battery, 3300.0f);
            EXPECT_GT(info.voltage_battery, 3099.0f);

            set_battery_voltage(2950, -500);
            ASSERT_TRUE(run_until(device, PowerEventBatteryCriticalStart));

            // USB in and charging: Normal at the next tick.
            set_battery_voltage(3000, 1000);
            // USB present with a charging current: the state returns to Normal although the
            // voltage is 3000 mV.
            host::charger().set_usb({true, 5000, 900});
            run_seconds(1);
            const auto events = device.events();
            // events() keeps everything since start, so the whole walk is checked in order.
            EXPECT_EQ(
                battery_state_events(events),
                (std::vector<PowerEventType>{PowerEventBatteryNormalStop, PowerEventBatteryLowStart,
                                             PowerEventBatteryLowStop, PowerEventBatteryCriticalStart,
                                             PowerEventBatteryCriticalStop, PowerEventBatteryNormalStart}));
            EXPECT_NE(std::find(events.begin(), events.end(), PowerEventChargingStateUpdate), events.end());
            EXPECT_NE(std::find(events.begin(), events.end(), PowerEventUsbConnectionStateUpdate),
                      events.end());
            power_get_info(device.power, &info);
            EXPECT_TRUE(info.is_charging);
        },
        options);
}

// A percentage update is announced exactly when the percentage that clients read changes.
TEST(PowerBattery, ChargeUpdate_OnlyWhenStoredValueChanges) {
    Options options;
    options.battery.voltage_mv = 3700;
    options.battery.current_ma = -300;
    run_with_power(
        [](Device& device) {
            // Three ticks let the start-up readings settle before the step to 3950 mV.
            run_seconds(3);
            set_battery_voltage(3950, -300);
            (void)device.take_events();
            PowerInfo info = {};
            power_get_info(device.power, &info);
            uint32_t changes = 0;
            uint8_t last = info.charge;
            for (int i = 0; i < 60; ++i) {
                run_seconds(1);
                power_get_info(device.power, &info);
                // A change is what a client reading the info sees between two ticks.
                changes += info.charge != last ? 1 : 0;
                last = info.charge;
            }
            const auto events = device.take_events();
            const auto updates = std::count(events.begin(), events.end(), PowerEventChargeAmountUpdate);
            EXPECT_GT(changes, 5u);
            // One update per visible change, and none without one.
            EXPECT_EQ(static_cast<uint32_t>(updates), changes);
            // Steady again: no more updates.
            set_battery_voltage(static_cast<uint16_t>(info.voltage_battery), -300);
            run_seconds(10);
            (void)device.take_events();
            run_seconds(10);
            const auto later = device.take_events();
            EXPECT_EQ(std::count(later.begin(), later.end(), PowerEventChargeAmountUpdate), 0);
        },
        options);
}

} // namespace
} // namespace power_test

// SPDX-License-Identifier: Apache-2.0
// The battery model: charge from voltage and current, the Normal/Low/Critical state machine and the
// thermistor conversion.

#include "power_i.h"

#include "core/log.h"

#include <cmath>

namespace {

constexpr const char* kTag = "Power";
// Each table has 21 points at 5 % steps, so point i stands for 5 × i percent and the last point
// for 100 %.
constexpr size_t kTablePoints = 21;

// Battery voltage in mV at 0 %, 5 %, ... 100 %; "low" at 300 mA, "high" at 2500 mA.
constexpr uint16_t vbat_load_low[kTablePoints] = {2600, 2973, 3117, 3213, 3309, 3394, 3462,
                                                  3528, 3575, 3644, 3707, 3757, 3799, 3835,
                                                  3872, 3929, 3989, 4036, 4061, 4086, 4200};
constexpr uint16_t vbat_load_high[kTablePoints] = {2600, 2852, 3003, 3104, 3199, 3282, 3347,
                                                   3405, 3459, 3511, 3563, 3614, 3662, 3706,
                                                   3749, 3798, 3853, 3899, 3933, 3969, 4200};
constexpr uint16_t vbat_charge_low[kTablePoints] = {3000, 3335, 3418, 3475, 3513, 3560, 3609,
                                                    3657, 3697, 3736, 3777, 3820, 3868, 3911,
                                                    3947, 3990, 4043, 4086, 4110, 4146, 4240};
constexpr uint16_t vbat_charge_high[kTablePoints] = {3000, 3465, 3533, 3578, 3621, 3666, 3714,
                                                     3759, 3799, 3845, 3892, 3937, 3980, 4020,
                                                     4063, 4116, 4175, 4200, 4300, 4300, 4300};

// Linear interpolation between the two points around the voltage. For example, in vbat_load_low,
// 3000 mV lies between 2973 (5 %) and 3117 (10 %), giving 5 + 5 × 27 / 144 ≈ 5.94 %. At or below
// the first point the result is 0, and at or above the last it is 100.
float table_percent(const uint16_t* table, uint32_t voltage_mv) {
    const auto v = static_cast<float>(voltage_mv);
    if (v <= table[0]) {
        return 0.0f;
    }
    for (size_t i = 0; i + 1 < kTablePoints; ++i) {
        // Repeated points, such as the 4300s in vbat_charge_high, never reach the division.
        // Reaching index i means v ≥ table[i], so v < table[i+1] cannot hold when the two are
        // equal.
        if (v < table[i + 1]) {
            return 5.0f * static_cast<float>(i) +
                   5.0f * (v - table[i]) / static_cast<float>(table[i + 1] - table[i]);
        }
    }
    return 100.0f;
}

// Normal, and any value outside the enum, maps to the Normal events.
PowerEventType start_event(PowerBatteryState state) {
    switch (state) {
    case PowerBatteryStateLow:
        return PowerEventBatteryLowStart;
    case PowerBatteryStateCritical:
        return PowerEventBatteryCriticalStart;
    default:
        return PowerEventBatteryNormalStart;
    }
}

PowerEventType stop_event(PowerBatteryState state) {
    switch (state) {
    case PowerBatteryStateLow:
        return PowerEventBatteryLowStop;
    case PowerBatteryStateCritical:
        return PowerEventBatteryCriticalStop;
    default:
        return PowerEventBatteryNormalStop;
    }
}

void publish(Power* power, PowerEventType type) {
    PowerEvent event = {type};
    kivo_pubsub_publish(power->event_pubsub, &event);
}

} // namespace

// The charge tables are used only while charging with a positive current; otherwise the load
// tables are used. The result is interpolated between the 300 mA and 2500 mA readings by
// |current|.
uint8_t power_get_battery_charge(uint32_t voltage_mv, int32_t current_ma, bool is_charging) {
    const bool charge_tables = is_charging && current_ma > 0;
    const float low = table_percent(charge_tables ? vbat_charge_low : vbat_load_low, voltage_mv);
    const float high = table_percent(charge_tables ? vbat_charge_high : vbat_load_high, voltage_mv);
    // Widening to int64 before abs keeps INT32_MIN from overflowing.
    const auto magnitude = static_cast<float>(std::abs(static_cast<int64_t>(current_ma)));
    // The weight (|I| − 300) / 2200 is 0 at 300 mA and 1 at 2500 mA. For example, at 1400 mA with
    // low = 60 and high = 50, the result is 60 + (−10) × 0.5 = 55. Outside that current range the
    // weight goes below 0 or above 1 and extrapolates.
    float percent = low + (high - low) * (magnitude - 300.0f) / 2200.0f;
    if (percent > 100.0f) {
        percent = 100.0f;
    }
    if (percent < 0.0f) {
        return 0;
    }
    // The cast truncates, so 55.9 becomes 55.
    return static_cast<uint8_t>(percent);
}

const char* power_battery_state_text(PowerBatteryState state) {
    switch (state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    default:
        return "Unknown";
    }
}

// Thresholds with hysteresis. While charging, the state is always Normal. Otherwise, leaving
// Normal needs ≤ 3299 mV (Low) or ≤ 3099 mV (Critical), but returning to Normal needs > 3500 mV.
// For example, Low at 3400 mV stays Low, and Critical at 3300 mV stays Critical.
void power_process_battery_state(Power* power, uint32_t voltage_mv, bool is_charging) {
    const PowerBatteryState old_state = power->battery_state;
    PowerBatteryState new_state = old_state;
    if (is_charging) {
        new_state = PowerBatteryStateNormal;
    } else {
        switch (old_state) {
        case PowerBatteryStateNormal:
            if (voltage_mv <= 3099) {
                new_state = PowerBatteryStateCritical;
            } else if (voltage_mv <= 3299) {
                new_state = PowerBatteryStateLow;
            }
            break;
        case PowerBatteryStateLow:
            if (voltage_mv > 3500) {
                new_state = PowerBatteryStateNormal;
            } else if (voltage_mv <= 3099) {
                new_state = PowerBatteryStateCritical;
            }
            break;
        case PowerBatteryStateCritical:
            if (voltage_mv > 3500) {
                new_state = PowerBatteryStateNormal;
            } else if (voltage_mv >= 3301) {
                new_state = PowerBatteryStateLow;
            }
            break;
        }
    }
    // An unchanged state publishes nothing, so the events mark transitions only.
    if (new_state == old_state) {
        return;
    }
    kivo_log_print_format(KivoLogLevelDebug, kTag, "Battery state transition: %s -> %s",
                          power_battery_state_text(old_state), power_battery_state_text(new_state));
    // The old state's Stop event is published while battery_state still holds the old value; the
    // Start event follows after the field is updated.
    publish(power, stop_event(old_state));
    power->battery_state = new_state;
    publish(power, start_event(new_state));
}

// Turns the thermistor input percent into a resistance r through the fraction x, then evaluates
// the inverse of a linear function of ln(r / 10000) in kelvin and subtracts 273.15 to get °C.
float power_get_temperature_battery_celsius(float percent) {
    const float x = 1.0f - percent / 100.0f;
    const float r = 1.0f / (x / ((1.0f - x) * 5230.0f) - 3.164557e-5f);
    return 1.0f / (std::log(r / 10000.0f) * 2.95858e-4f + 0.0033540165f) - 273.15f;
}

// SPDX-License-Identifier: Apache-2.0
#include "sim_power.h"

#include "charger_model.h"
#include "usb_pd_source.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// The range accepted by --battery and the limits at which the [ and ] keys stop; each key press
// moves the voltage by one kBatteryStepMv.
constexpr uint16_t kBatteryMinMv = 2500;
constexpr uint16_t kBatteryMaxMv = 4400;
// About 5 % of charge in the middle of a cell's curve.
constexpr uint16_t kBatteryStepMv = 50;

// Set by power_setup and called from the charger's power switch listener; they are null until
// power_setup runs.
void (*g_off)() = nullptr;
void (*g_reset)() = nullptr;
// Set up before the keyboard thread starts, then only that thread changes them.
bool g_usb = false;
// Copied from the options by power_setup and read by set_usb_power to choose the offer each time
// USB power is plugged in.
std::string g_pd_source;

// Plugs or unplugs USB power: the source on the socket, what the charger measures and the battery's
// current (charging while powered).
void set_usb_power(bool present) {
    host::ChargerModel& charger = host::charger();
    host::ChargerModel::Battery battery = charger.battery();
    // 800 mA in while powered and 250 mA out otherwise; the unplugged value matches the idle
    // current that power_setup gives the battery.
    battery.current_ma = present ? 800 : -250;
    charger.set_battery(battery);
    charger.set_usb({present, 5000, static_cast<uint16_t>(present ? 900 : 0)});

    host::UsbPdSource& source = host::usb_pd_source();
    // Unplugging only detaches the source; no offer is built.
    if (!present) {
        source.detach();
        return;
    }
    using Source = host::UsbPdSource;
    std::vector<Source::Pdo> offer;
    // "typec" matches none of these branches, so the source is attached with an empty list of
    // offers.
    if (g_pd_source == "5v") {
        offer = {Source::fixed(5000, 3000)};
    } else if (g_pd_source == "5v9v") {
        offer = {Source::fixed(5000, 3000), Source::fixed(9000, 3000)};
    } else if (g_pd_source == "pps") {
        offer = {Source::fixed(5000, 3000), Source::programmable(3300, 11000, 3000)};
    }
    source.attach(3, offer);
}

} // namespace

bool power_parse_option(const std::string& arg, const std::function<std::string()>& value,
                        PowerOptions& options, const std::function<void()>& bad) {
    if (arg == "--battery") {
        const std::string text = value();
        char* end = nullptr;
        // Base 10; a value with no digits leaves end at the start, and a trailing suffix leaves
        // *end non-zero, so "3700mV" is rejected by the check below.
        const unsigned long mv = std::strtoul(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || mv < kBatteryMinMv || mv > kBatteryMaxMv) {
            std::fprintf(stderr, "vorn_sim: bad --battery value '%s' (2500 to 4400 mV)\n", text.c_str());
            bad();
        }
        options.battery_mv = static_cast<uint16_t>(mv);
        return true;
    }
    if (arg == "--usb") {
        options.usb = true;
        return true;
    }
    if (arg == "--pd-source") {
        const std::string text = value();
        if (text != "typec" && text != "5v" && text != "5v9v" && text != "pps") {
            std::fprintf(stderr, "vorn_sim: bad --pd-source value '%s' (typec, 5v, 5v9v or pps)\n",
                         text.c_str());
            bad();
        }
        options.pd_source = text;
        return true;
    }
    return false;
}

void power_setup(const PowerOptions& options, void (*off)(), void (*reset)()) {
    g_off = off;
    g_reset = reset;
    g_pd_source = options.pd_source;
    host::ChargerModel& charger = host::charger();
    // The charger is reset before the battery is set, so no state from an earlier run outlives the
    // new options.
    charger.reset();
    host::ChargerModel::Battery battery;
    battery.voltage_mv = options.battery_mv;
    battery.current_ma = -250;
    charger.set_battery(battery);
    // The listener captures nothing and reaches the callbacks through g_reset and g_off, so
    // power_setup must have stored them first.
    charger.set_power_switch_listener([](host::ChargerModel::PowerSwitch mode) {
        if (mode == host::ChargerModel::PowerSwitch::Reset) {
            g_reset();
        } else {
            std::fprintf(stderr, "vorn_sim: switched off by the charger\n");
            g_off();
        }
    });

    // The socket is reset before USB power may be plugged in, so it starts detached whether or not
    // --usb was given.
    host::usb_pd_source().reset();
    g_usb = options.usb;
    if (options.usb) {
        set_usb_power(true);
    }
}

bool power_key(char key) {
    switch (key) {
    case '[':
    case ']': {
        host::ChargerModel& charger = host::charger();
        host::ChargerModel::Battery battery = charger.battery();
        // The value is computed in int and then clamped: at 2520 mV, [ gives max(2470, 2500) =
        // 2500, and at 4380 mV, ] gives min(4430, 4400) = 4400.
        battery.voltage_mv =
            key == '['
                ? static_cast<uint16_t>(std::max<int>(battery.voltage_mv - kBatteryStepMv, kBatteryMinMv))
                : static_cast<uint16_t>(std::min<int>(battery.voltage_mv + kBatteryStepMv, kBatteryMaxMv));
        charger.set_battery(battery);
        std::fprintf(stderr, "battery %u mV\n", static_cast<unsigned>(battery.voltage_mv));
        return true;
    }
    case 'u':
        // The flag is flipped and the new state applied at once, so each u press alternates
        // between plugged in and unplugged.
        g_usb = !g_usb;
        set_usb_power(g_usb);
        std::fprintf(stderr, "USB power %s\n", g_usb ? "on" : "off");
        return true;
    default:
        return false;
    }
}

} // namespace sim

// SPDX-License-Identifier: Apache-2.0
#include "sim_power.h"

#include "charger_model.h"
#include "usb_pd_source.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
void (*g_off)() = nullptr;
void (*g_reset)() = nullptr;
} // namespace

bool power_parse_option(const std::string& arg, const std::function<std::string()>& value,
                        PowerOptions& options, const std::function<void()>& bad) {
    if (arg == "--battery") {
        const std::string text = value();
        char* end = nullptr;
        const unsigned long mv = std::strtoul(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || mv < 2500 || mv > 4400) {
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
            std::fprintf(stderr, "vorn_sim: bad --pd-source value '%s'\n", text.c_str());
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
    host::ChargerModel& charger = host::charger();
    charger.reset();
    host::ChargerModel::Battery battery;
    battery.voltage_mv = options.battery_mv;
    battery.current_ma = options.usb ? 800 : -250;
    charger.set_battery(battery);
    charger.set_usb({options.usb, 5000, static_cast<uint16_t>(options.usb ? 900 : 0)});
    charger.set_power_switch_listener([](host::ChargerModel::PowerSwitch mode) {
        if (mode == host::ChargerModel::PowerSwitch::Reset) {
            g_reset();
        } else {
            std::fprintf(stderr, "vorn_sim: switched off by the charger\n");
            g_off();
        }
    });

    host::UsbPdSource& source = host::usb_pd_source();
    source.reset();
    if (!options.usb) {
        return;
    }
    using Source = host::UsbPdSource;
    std::vector<Source::Pdo> offer;
    if (options.pd_source == "5v") {
        offer = {Source::fixed(5000, 3000)};
    } else if (options.pd_source == "5v9v") {
        offer = {Source::fixed(5000, 3000), Source::fixed(9000, 3000)};
    } else if (options.pd_source == "pps") {
        offer = {Source::fixed(5000, 3000), Source::programmable(3300, 11000, 3000)};
    }
    source.attach(3, offer);
}

} // namespace sim

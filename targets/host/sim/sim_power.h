// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's power options: the battery, USB power and the USB PD source on the board's socket.
//
//   --battery MV             battery voltage in mV (default 3800)
//   --usb                    USB power present, the battery charging
//   --pd-source OFFER        what the source on the socket offers: typec (Type-C 3 A only, the default),
//                            5v, 5v9v or pps (5 V and 3.3-11 V programmable)
//
// and its keys, while it runs:
//
//   [ ]                      battery voltage down / up one step (about 5 % of charge)
//   u                        plug / unplug USB power (the source of --pd-source)

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct PowerOptions {
    uint16_t battery_mv = 3800;
    bool usb = false;
    std::string pd_source = "typec";
};

// Takes one option and, through `value`, its argument. False for an option that is not a power option;
// a bad argument prints why and calls `bad`.
bool power_parse_option(const std::string& arg, const std::function<std::string()>& value,
                        PowerOptions& options, const std::function<void()>& bad);

// Sets the charger model and the socket up (after the kernel was initialised): the charger's power switch
// ends (`off`) or restarts (`reset`) the simulated device.
void power_setup(const PowerOptions& options, void (*off)(), void (*reset)());

// One key of the keyboard (after power_setup); true when it was a power key. The change is printed on
// standard error; the charger raises its interrupt itself where the change calls for one.
bool power_key(char key);

} // namespace sim

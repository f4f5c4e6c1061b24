// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a device with the services the foreground cycle needs (intercom with the co-processor
// model's keys, status lights and Matter node, input, storage, power, both displays, light sensor, GUI,
// audio, status lights, Matter, loader) and the desktop service,
// on virtual time, logging at Debug.
//
//   desktop_test::run([](desktop_test::Rig& rig) { ... });

#include "desktop.h"

#include <keys_service.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct Loader Loader;

namespace desktop_test {

struct Options {
    uint8_t switch_position = 0; // where the switch is when the desktop starts
    bool first_power_on = false; // no "done" file of the power-on application on the card
    bool mask_file = false;      // the transition's mask animation on the card (20 frames at 50 fps)
};

struct Rig {
    Desktop* desktop;
    Loader* loader;
    coproc::KeysService& keys;

    // The table name of the running application, or "" when none runs.
    std::string running();
    // Waits up to `ticks` for `name` to be the running application.
    bool wait_running(const std::string& name, uint32_t ticks = 2000);
    // The application ids the desktop started, in order (from its Debug log).
    std::vector<std::string> started();
    // The transition's mask is on the front display.
    bool mask_visible();
};

void run(const std::function<void(Rig& rig)>& body, const Options& options = {});

// The power-on application's "done" file on the host's card folder.
std::string done_file_path();

} // namespace desktop_test

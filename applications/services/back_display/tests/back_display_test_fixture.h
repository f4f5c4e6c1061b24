// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live storage and back display services on virtual time, the service driving
// the OLED controller model (host::oled_controller()). The test plays the GUI with back_display_draw and
// the light sensor service by publishing on "light_sensor_events". After the body the model must have seen
// no protocol error.
//
//   back_display_test::run_with_back_display([](back_display_test::Rig& rig) { ... });

#include "back_display.h"

#include <device_test.h>
#include <oled_controller.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct KivoPubSub KivoPubSub;

namespace back_display_test {

using Frame = std::vector<uint8_t>; // an L8 frame, BACK_DISPLAY_WIDTH × BACK_DISPLAY_HEIGHT bytes

struct Rig {
    BackDisplaySrv* display;
    KivoPubSub* light_events;
    host::OledController& oled;

    // A level change as the light sensor service announces it.
    void publish_level(uint8_t level);
    // Waits (virtual time) until the model has raised `count` more frame signals.
    void wait_frame_signals(uint64_t count);
    // Waits up to `timeout` ticks until the model's contrast is `contrast`.
    bool wait_contrast(uint8_t contrast, uint32_t timeout = 100);
};

struct BackDisplayOptions {
    std::optional<std::string> config; // the service's settings file before boot; none: no file
    host_test::DeviceOptions device;
};

void run_with_back_display(const std::function<void(Rig& rig)>& body, const BackDisplayOptions& options = {});

using host_test::wait_until;

// The service's settings file after the last run (empty when missing).
std::string stored_config();
// The number stored under "brightness" in it, or none.
std::optional<int> stored_brightness();

// The 4-bit level each panel pixel should show for an L8 frame.
host::OledController::Levels levels_of(const Frame& frame);

} // namespace back_display_test

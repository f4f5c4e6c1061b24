// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live storage, power, light sensor and front display services on virtual time, over
// the charger, light sensor and front panel models. The body sees the display through the front panel model
// only (what reached the LED drivers, what a person sees); every run ends by checking that the model saw no
// protocol error.
//
//   front_display_test::run_with_display([](front_display_test::Rig& rig) { ... }, options);

#include "front_display.h"

#include <device_test.h>
#include <front_panel.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace front_display_test {

struct Options {
    // The service's settings file before boot (none: no file). A fixed full brightness unless a test asks.
    std::optional<std::string> config = std::string("{\"brightness\":100}");
    bool battery_present = true;
    float lux = 0.0F;
    // The light sensor has taken its first reading before the display service starts.
    bool sensor_first = false;
    host_test::DeviceOptions device;
};

struct Rig {
    FrontDisplaySrv* display;
    host::FrontPanel& panel;
};

// Runs `body` in the thread "test" with the record "front_display" open, once the start has settled (the
// light sensor's first reading is taken).
void run_with_display(const std::function<void(Rig& rig)>& body, const Options& options = {});

// The service's settings file after the last run (empty when missing).
std::string stored_config();

using host_test::wait_until;

// A frame of 72 × 16 pixels in the service's byte order (blue, green, red) from a colour per pixel.
struct Rgb {
    uint8_t r, g, b;
};
std::vector<uint8_t> make_frame(const std::function<Rgb(int x, int y)>& colour);
// The colour of a pixel of a picture of the panel model (red, green, blue).
Rgb pixel_of(const host::FrontPicture& picture, int x, int y);
// A picture shows a frame when every colour came back within one step of the gamma curve: the value seen
// is the one sent, its neighbour, or one that the curve at full brightness sends as the same greyscale.
bool shows(const host::FrontPicture& picture, const std::vector<uint8_t>& frame);
bool is_black(const host::FrontPicture& picture);

} // namespace front_display_test

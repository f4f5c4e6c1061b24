// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live storage, power, light sensor, back display, front display and GUI services on
// virtual time, over the charger, light sensor, OLED and front panel models. The test plays the input
// service: it publishes key events on the hub "input_events". It sees the pictures only as the panel models
// decode them (host::panel_view()); every run ends by checking that neither model saw a protocol error.
//
//   gui_service_test::run_with_gui([](gui_service_test::Rig& rig) { ... });

#include "gui.h"

#include <device_test.h>
#include <host_card.h>
#include <panel_view.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct KivoPubSub KivoPubSub;

namespace gui_service_test {

struct Options {
    // The display services' settings files before boot (none: no file). Fixed full brightness by default,
    // so that the pictures do not follow the light level.
    std::optional<std::string> front_config = std::string("{\"brightness\":100}");
    std::optional<std::string> back_config = std::string("{\"brightness\":100}");
    // Files on the card's /ext volume before boot: path below /ext, contents.
    std::vector<std::pair<std::string, std::string>> ext_files;
    // The card (its state folder is the run's own).
    host::CardSettings card;
    host_test::DeviceOptions device;
    // In the device, after the GUI service has started and before the body; and after the body, before the
    // GUI service stops: for tests that run more of the device around the GUI.
    std::function<void()> start_more;
    std::function<void()> stop_more;
};

struct Rig {
    Gui* gui;
    KivoPubSub* input_events;

    // Publishes a key event as the input service does.
    void press(InputKey key, InputType type);
    // Lets the GUI thread deliver what was published and render (a few ticks of virtual time).
    void settle();
};

// Runs `body` in the thread "test" with the record "gui" open.
void run_with_gui(const std::function<void(Rig& rig)>& body, const Options& options = {});

using host_test::wait_until;

// The GUI service's thread as the service table runs it, but one that ends when its loop is stopped and
// leaves nothing of the graphics library behind for the next run (start it with kivo_thread_alloc_ex and
// join it).
int32_t gui_test_srv(void*);

// The number stored under "brightness" in a display service's settings file after the last run, or none.
std::optional<int> stored_front_brightness();
std::optional<int> stored_back_brightness();

// A ".bin" image file of w × h pixels of one colour: RGB888 (blue, green, red) or, with grey set, L8.
std::string bin_image(uint16_t w, uint16_t h, uint32_t rgb, bool grey = false);

} // namespace gui_service_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a device with the services behind the device endpoints (storage, power, audio, the
// device name and, on request, the intercom with the input service) and the web server, reached by real
// host clients on the USB network (the device's port 80 on a free loopback port of the host).
//
//   device_api_test::run([](device_api_test::Device& device) { ... });
//
// Requests go through web_test::curl and web_test::run_process, which keep the virtual clock still while
// they wait: the device's uptime, timers and key timing stand still during an exchange.

#include <input_test_fixture.h>
#include <web_server_fixture.h>

#include <cstdint>
#include <functional>
#include <string>

namespace device_api_test {

struct Options {
    // The intercom, the co-processor model and the input service (for the input group).
    bool with_input = false;
    // The power service; without it the status group cannot report power.
    bool with_power = true;
    // The kernel's clock is moved to this tick before any service starts (an uptime to report).
    uint32_t start_tick = 0;
    // Card files may be placed in the run's state folder before the device starts.
    std::function<void(const std::string& state_dir)> prepare;
};

struct Device {
    uint16_t port = 0;                    // host port of the device's port 80 on the USB network
    input_test::Events* events = nullptr; // with_input: what the input service publishes
};

void run(const std::function<void(Device& device)>& body, const Options& options = {});

} // namespace device_api_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside a live light sensor service over the BH1730 model on I²C bus 1, on virtual
// time. The body plays the power service (the record "power" exists) and sees every event of
// "light_sensor_events" with its tick.
//
//   light_sensor_test::run_with_sensor([](light_sensor_test::Rig& rig) { ... }, options);

#include "light_sensor.h"

#include <bh1730_sensor.h>
#include <device_test.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace light_sensor_test {

struct ReceivedEvent {
    uint8_t light_level;
    uint32_t tick;
};

struct Rig {
    host::Bh1730Sensor& sensor;
    uint32_t start_tick; // when the service had started
    std::vector<ReceivedEvent> events();

    std::mutex mutex;
    std::vector<ReceivedEvent> received;
};

struct SensorOptions {
    bool present = true;
    float lux = 0.0F; // before the service starts
    host_test::DeviceOptions device;
};

void run_with_sensor(const std::function<void(Rig& rig)>& body, const SensorOptions& options = {});

// The levels of the events, in order.
std::vector<uint8_t> levels(const std::vector<ReceivedEvent>& events);

} // namespace light_sensor_test

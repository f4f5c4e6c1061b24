// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live storage, intercom and status-lights services on virtual time. The
// co-processor model's StatusLightsService decodes channel 3 and the rig keeps every raw payload too; the
// test plays the light sensor service by publishing on "light_sensor_events".
//
//   status_lights_test::run_with_lights([](status_lights_test::Rig& rig) { ... });

#include "status_lights.h"

#include <device_test.h>
#include <status_lights_service.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct KivoPubSub KivoPubSub;

namespace status_lights_test {

// Channel 3 of the co-processor: keeps each payload as it arrived, then lets the model decode it.
class LightsChannel final : public coproc::ChannelService {
  public:
    LightsChannel() : model([](const std::string&) {}) {}
    uint8_t channel() const override { return coproc::StatusLightsService::kChannel; }
    void on_frame(const uint8_t* data, size_t size) override;
    std::vector<std::vector<uint8_t>> payloads();
    size_t count();

    coproc::StatusLightsService model;

  private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_payloads;
};

struct Rig {
    StatusLights* lights;
    KivoPubSub* light_events;
    LightsChannel& coproc;

    // A level change as the light sensor service announces it.
    void publish_level(uint8_t level);
    // Waits (virtual time) until the co-processor has received `count` commands in all.
    bool wait_for_commands(size_t count, uint32_t timeout = 1000);
    // The brightness commands received so far, as fractions.
    std::vector<float> brightnesses();
};

struct LightsOptions {
    std::optional<std::string> config; // the service's settings file before boot; none: no file
    host_test::DeviceOptions device;
};

void run_with_lights(const std::function<void(Rig& rig)>& body, const LightsOptions& options = {});

// The service's settings file after the last run (empty when missing).
std::string stored_config();

} // namespace status_lights_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live intercom and Matter services on virtual time, with the co-processor model's
// Matter node on channel 8. The rig records every event the service publishes.
//
//   matter_test::run_with_matter([](matter_test::Rig& rig) { ... });

#include "matter.h"

#include <device_test.h>
#include <matter_service.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace coproc {
class Coprocessor;
}

namespace matter_test {

struct Rig {
    MatterSrv* matter;
    coproc::MatterService& model;
    coproc::Coprocessor& coprocessor; // to send raw frames as the co-processor

    // The events published so far, in order.
    std::vector<MatterEvent> events();
    // Waits (virtual time) until `count` events were published in all.
    bool wait_for_events(size_t count, uint32_t timeout = 1000);

    std::mutex mutex;
    std::vector<MatterEvent> published;
};

struct MatterOptions {
    coproc::MatterService::Outcome outcome = coproc::MatterService::Outcome::Complete;
    host_test::DeviceOptions device;
};

void run_with_matter(const std::function<void(Rig& rig)>& body, const MatterOptions& options = {});

} // namespace matter_test

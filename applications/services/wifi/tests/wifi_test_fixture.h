// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside live storage, intercom and Wi-Fi services on virtual time, with the co-processor
// model's Wi-Fi station on channel 1. The rig records every state the service publishes.
//
//   wifi_test::run_with_wifi([](wifi_test::Rig& rig) { ... });

#include "wifi.h"

#include <device_test.h>
#include <wifi_service.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace coproc {
class Coprocessor;
}

namespace wifi_test {

struct Rig {
    Wifi* wifi;
    coproc::WifiService& model;
    coproc::Coprocessor* coprocessor; // to send raw frames as the co-processor

    WifiInfo info();
    std::vector<WifiState> states(); // every published state, in order
    bool wait_for_state(WifiState state, uint32_t timeout = 1000);

    std::mutex mutex;
    std::vector<WifiState> published;
};

struct WifiOptions {
    // Written as the service's settings file before the device starts (nothing when empty).
    std::string settings_file;
    // Written as the model's access point list (the default set when empty).
    std::string access_points;
    bool silent = false;
};

void run_with_wifi(const std::function<void(Rig& rig)>& body, const WifiOptions& options = {});

// The host path of the service's settings file in the last run.
std::string settings_path();

} // namespace wifi_test

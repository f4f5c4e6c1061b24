// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside a storage service over fresh card folders.
//
//   storage_test::run_with_storage([](Storage* storage) { ... });
//
// The body runs in the thread "test" (application id "test"). Each run gets an empty state folder under
// the system's temporary folder; its volumes are <state>/card/bkp and <state>/card/ext on the host, where
// a test may prepare or inspect files directly (before the run or after it, not while the device runs).

#include "storage.h"

#include <device_test.h>
#include <host_card.h>

#include <functional>
#include <string>

namespace storage_test {

struct StorageOptions {
    host::CardSettings card; // state_dir is replaced by the run's folder
    host_test::DeviceOptions device;
    // Called with the run's state folder after the card folders exist and before the device starts.
    std::function<void(const std::string& state_dir)> prepare;
};

// A fresh state folder for the next run (created empty; removed again at the start of the run after it).
std::string next_state_dir();

// Runs `body` with the record "storage" open, then stops the device. Returns the run's state folder.
std::string run_with_storage(const std::function<void(Storage* storage)>& body,
                             const StorageOptions& options = {});

// Host folder of a volume of the last run: "bkp" or "ext".
std::string volume_dir(const char* volume);

// Helpers for host-side preparation and inspection.
void write_host_file(const std::string& path, const std::string& content);
std::string read_host_file(const std::string& path); // empty when missing

} // namespace storage_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside a live storage service with the storage driver registered under 'C', and
// unregisters it afterwards (also when a fatal gtest assertion returns from the body early).

#include "lvgl_addons/storage_driver.h"

#include "storage_test_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace driver_test {

// Files to create on the card's /ext volume before the device starts: path below /ext, content.
inline storage_test::StorageOptions with_ext_files(std::vector<std::pair<std::string, std::string>> files) {
    storage_test::StorageOptions options;
    options.prepare = [files](const std::string& state_dir) {
        for (const auto& [path, content] : files) {
            storage_test::write_host_file(state_dir + "/card/ext/" + path, content);
        }
    };
    return options;
}

inline void run_with_driver(const std::function<void()>& body,
                            const storage_test::StorageOptions& options = {}) {
    storage_test::run_with_storage(
        [&](Storage*) {
            lv_storage_driver_init();
            body();
            lv_storage_driver_deinit();
        },
        options);
}

} // namespace driver_test

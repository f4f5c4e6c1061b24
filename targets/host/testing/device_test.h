// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs firmware code on a bare simulated device inside a test: a fresh kernel (virtual time by default),
// a fresh heap, logging captured in memory, the record registry and the thread reaper.

#include "core/log.h"

#include <host/heap_region.h>
#include <kern/kern.h>

#include <cstdint>
#include <functional>
#include <string>

namespace host_test {

struct DeviceOptions {
    kern::Clock clock = kern::Clock::Virtual;
    size_t heap_size = host::kDeviceHeapSize;
    KivoLogLevel log_level = KivoLogLevelInfo;
};

// Runs `body` in the thread "test" (priority 16) and returns once it has finished and the device has
// stopped. A crash ends the process (status host::kCrashExitStatus): wrap such bodies in EXPECT_EXIT.
void run_device(const std::function<void()>& body, const DeviceOptions& options = {});

// Everything the device logged during the last run (set VORN_TEST_LOG=1 to see it live on stderr).
std::string device_log();

// The asset pack built with the tree, laid out as the card's /ext volume. Cards in tests are empty; a test
// that needs the real images, animations and sounds sets host::CardSettings::factory_content to this
// folder (its test target adds a dependency on `asset_pack`).
std::string asset_pack_dir();

// In a device thread: polls `done` once per kernel tick until it holds or `timeout` ticks have passed;
// returns done().
bool wait_until(const std::function<bool()>& done, uint32_t timeout = 1000);

// In a device thread: starts `entry` as a service thread (it never returns) named and with the application
// id and stack the service table gives it.
void start_service(const char* name, const char* appid, uint32_t stack, int32_t (*entry)(void*));

} // namespace host_test

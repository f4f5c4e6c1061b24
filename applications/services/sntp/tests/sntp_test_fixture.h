// SPDX-License-Identifier: Apache-2.0
#pragma once

// Starts the time service inside a test that runs beside a storage service (storage_test::run_with_storage
// or a fixture built on it), as the service table would: thread "SntpSrv", application id "sntp".
//
//   Sntp* sntp = sntp_test::start_sntp();   // waits until its record exists
//   ...
//   sntp_test::stop_using(sntp);            // closes the record again

#include "sntp.h"

#include <string>

namespace sntp_test {

Sntp* start_sntp();
void stop_using(Sntp* sntp);

// The service's settings file on the host card of the current (or last) run; empty when missing.
std::string stored_settings();
// Where a test puts the settings file before the device starts (StorageOptions::prepare).
std::string settings_path(const std::string& state_dir);

} // namespace sntp_test

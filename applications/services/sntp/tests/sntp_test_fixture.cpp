// SPDX-License-Identifier: Apache-2.0
#include "sntp_test_fixture.h"

#include "applications_entries.h"

#include "core/record.h"
#include "core/thread.h"

#include <storage_test_fixture.h>

namespace sntp_test {

namespace {

// Stack size given to the service thread.
constexpr uint32_t kSntpStack = 1024;

} // namespace

Sntp* start_sntp() {
    KivoThread* thread = kivo_thread_alloc_service("SntpSrv", kSntpStack, sntp_srv, nullptr);
    kivo_thread_set_appid(thread, "sntp");
    kivo_thread_start(thread);
    // Opening the record waits until sntp_srv has created it, which happens only after the
    // settings are loaded.
    return static_cast<Sntp*>(kivo_record_open(RECORD_SNTP));
}

void stop_using(Sntp*) {
    // Only the record is closed; the parameter is not used.
    kivo_record_close(RECORD_SNTP);
}

// The same host file that stored_settings reads after the run, placed relative to the prepared
// state directory.
std::string settings_path(const std::string& state_dir) {
    return state_dir + "/card/ext/apps_data/sntp/settings.json";
}

std::string stored_settings() {
    return storage_test::read_host_file(storage_test::volume_dir("ext") + "/apps_data/sntp/settings.json");
}

} // namespace sntp_test

// SPDX-License-Identifier: Apache-2.0
#include "wifi_test_fixture.h"

#include "applications_entries.h"
#include "storage_posix.h"

#include "core/record.h"
#include "core/thread.h"

#include <host_card.h>
#include <intercom_test_fixture.h>
#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace wifi_test {

namespace {

constexpr uint32_t kStack = 4096;

// Runs on whichever thread publishes the state, so the mutex keeps the published list consistent
// with states() read on the test thread. A state is appended only when it differs from the last
// one. For example, publications of Disconnected, Disconnected, Connecting record as
// [Disconnected, Connecting], so updates that change only other fields add nothing.
void record_state(const void* item, void* context) {
    auto* rig = static_cast<Rig*>(context);
    std::lock_guard lock(rig->mutex);
    const WifiState state = static_cast<const WifiInfo*>(item)->state;
    if (rig->published.empty() || rig->published.back() != state) {
        rig->published.push_back(state);
    }
}

// Starts a service thread with a 4096-byte stack and tags it with the given app id. The thread
// handle is not kept.
void start(const char* name, const char* appid, int32_t (*entry)(void*)) {
    KivoThread* thread = kivo_thread_alloc_service(name, kStack, entry, nullptr);
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
}

} // namespace

WifiInfo Rig::info() {
    WifiInfo info = {};
    (void)wifi_get_info(wifi, &info);
    return info;
}

std::vector<WifiState> Rig::states() {
    std::lock_guard lock(mutex);
    return published;
}

// Polls the live info until its state matches or the timeout passes; the timeout defaults to 1000.
bool Rig::wait_for_state(WifiState state, uint32_t timeout) {
    return host_test::wait_until([&] { return info().state == state; }, timeout);
}

std::string settings_path() {
    return storage_test::volume_dir("ext") + "/apps_data/wifi/settings.json";
}

// Order matters here. The card gets a fresh state directory first, then both host files are
// written, then POSIX storage is reset, all before any service starts. The model is built before
// the link so the prepare hook can register it with the co-processor. The rig's wifi and
// coprocessor pointers stay null until the link reports ready.
void run_with_wifi(const std::function<void(Rig& rig)>& body, const WifiOptions& options) {
    host::CardSettings card;
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    if (!options.settings_file.empty()) {
        storage_test::write_host_file(settings_path(), options.settings_file);
    }
    const auto model_dir = std::filesystem::path(card.state_dir) / "coproc";
    if (!options.access_points.empty()) {
        storage_test::write_host_file((model_dir / coproc::WifiService::kAccessPointsFile).string(),
                                      options.access_points);
    }
    storage_posix_reset();
    coproc::WifiService model(model_dir, [](const std::string&) {});
    model.set_silent(options.silent);
    intercom_test::LinkOptions link_options;
    link_options.prepare = [&](coproc::Coprocessor& coprocessor) { coprocessor.add_service(&model); };
    // Outlives the device: the service may publish until the device stops.
    Rig rig{nullptr, model, nullptr, {}, {}};
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            ASSERT_TRUE(intercom_test::wait_ready(link));
            // Storage starts before Wi-Fi because the Wi-Fi service opens the storage record.
            start("StorageSrv", "storage", storage_srv);
            start("WifiSrv", "wifi", wifi_srv);
            rig.coprocessor = &link.coproc;
            rig.wifi = static_cast<Wifi*>(kivo_record_open(RECORD_WIFI));
            (void)kivo_state_subscribe(wifi_get_state(rig.wifi), record_state, &rig);
            body(rig);
            // The record is closed before run_with_link returns and the link is torn down.
            kivo_record_close(RECORD_WIFI);
        },
        link_options);
}

} // namespace wifi_test

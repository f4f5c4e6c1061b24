// SPDX-License-Identifier: Apache-2.0
#include "device_api_fixture.h"

#include "applications_entries.h"
#include "kivo_hal_sai.h"
#include "power.h"
#include "storage.h"
#include "storage_posix.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <audio_output.h>
#include <charger_model.h>
#include <device_test.h>
#include <host/net_stack.h>
#include <host_card.h>
#include <storage_test_fixture.h>
#include <usb_pd_source.h>

#include <gtest/gtest.h>

namespace device_api_test {
namespace {

// Port the web server listens on inside the device; the host reaches it through
// host::net::bound_port, which gives 0 when nothing got bound.
constexpr uint16_t kDevicePort = 80;

// Allocates, tags with its app id and starts a service thread; callers here ignore the returned
// thread.
KivoThread* start_service(const char* name, const char* app_id, uint32_t stack, KivoThreadCallback entry) {
    KivoThread* thread = kivo_thread_alloc_service(name, stack, entry, nullptr);
    kivo_thread_set_appid(thread, app_id);
    kivo_thread_start(thread);
    return thread;
}

// Brings up storage, optionally power, then audio and the device name, then the network stack, and
// runs the body on the web server thread; the stack is stopped once the body returns.
void run_on_device(const std::function<void(Device&)>& body, const Options& options,
                   input_test::Events* events) {
    // Move the clock while nothing else runs, so that it jumps there at once.
    if (kivo_get_tick() < options.start_tick) {
        kivo_delay_tick(options.start_tick - kivo_get_tick());
    }
    // Storage is started by hand, not through start_service, because its priority must be set
    // before kivo_thread_start.
    KivoThread* storage = kivo_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
    kivo_thread_set_appid(storage, "storage");
    kivo_thread_set_priority(storage, KivoThreadPriorityHigh);
    kivo_thread_start(storage);
    if (options.with_power) {
        (void)start_service("PowerSrv", "power_srv", 2048, power_srv_app);
        // The status group looks for the record without waiting: it must exist before the first request.
        (void)kivo_record_open(RECORD_POWER);
        kivo_record_close(RECORD_POWER);
    }
    // The SAI layer is set up before the audio service that uses it starts.
    kivo_hal_sai_init();
    (void)start_service("AudioSrv", "audio", 2048, audio_srv);
    device_name_startup();

    host::net::StackConfig config;
    config.listeners.push_back({.device_port = kDevicePort, .netif = NetIfUsb});
    host::net::start(config);
    web_test::with_web_server_thread([&] {
        Device device;
        device.port = host::net::bound_port(kDevicePort, NetIfUsb);
        device.events = events;
        // A port of 0 means the USB listener did not bind: the test fails with the device log and
        // the body is skipped.
        EXPECT_NE(device.port, 0) << host_test::device_log();
        if (device.port != 0) {
            body(device);
        }
    });
    host::net::stop();
}

} // namespace

// Resets the host-side charger, USB PD and audio models, gives the run a fresh state folder that
// options.prepare may fill after card_configure, then runs with or without the input rig.
void run(const std::function<void(Device& device)>& body, const Options& options) {
    host::charger().reset();
    host::usb_pd_source().reset();
    host::audio_output().power_on();
    host::CardSettings card;
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    if (options.prepare) {
        options.prepare(card.state_dir);
    }
    storage_posix_reset();
    if (options.with_input) {
        input_test::run_with_input([&](input_test::Rig& rig) { run_on_device(body, options, &rig.events); });
    } else {
        host_test::run_device([&] { run_on_device(body, options, nullptr); });
    }
}

} // namespace device_api_test

// SPDX-License-Identifier: Apache-2.0
#include "power_test_fixture.h"

#include "applications_entries.h"

#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <host/board.h>
#include <intercom_wires.h>

#include <cstdio>
#include <cstdlib>

namespace power_test {

namespace {
// Stack size given to the power service thread.
constexpr uint32_t kPowerStack = 2048;

// Pubsub callback: the context is the Device passed to subscribe, and only the event's type is
// stored.
void record_event(const void* message, void* context) {
    static_cast<Device*>(context)->record(static_cast<const PowerEvent*>(message)->type);
}
} // namespace

// The charger and USB-C models are set up before the device starts, so the service's first read
// already sees the options.
void run_with_power(const std::function<void(Device& device)>& body, const Options& options) {
    host::charger().reset();
    host::charger().set_battery(options.battery);
    host::charger().set_usb(options.usb);
    host::charger().set_charge_state(options.charge_state);
    host::charger().set_alive(options.charger_alive);
    host::usb_pd_source().reset();
    host_test::DeviceOptions device_options;
    device_options.log_level = options.log_level;
    host_test::run_device(
        [&] {
            KivoThread* thread = kivo_thread_alloc_service("PowerSrv", kPowerStack, power_srv_app, nullptr);
            kivo_thread_set_appid(thread, "power_srv");
            kivo_thread_start(thread);
            Device device;
            device.power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
            // The subscription is made before the delay and the body run, so events from then on
            // are recorded in order.
            KivoPubSubSubscription* subscription =
                kivo_pubsub_subscribe(power_get_pubsub(device.power), record_event, &device);
            // Starts the body halfway between two service ticks, so a later run_seconds never ends
            // right on a tick.
            kivo_delay_tick(500);
            body(device);
            // Unsubscribing comes before the record is closed, while device.power is still open.
            kivo_pubsub_unsubscribe(power_get_pubsub(device.power), subscription);
            kivo_record_close(RECORD_POWER);
        },
        device_options);
}

void run_seconds(uint32_t seconds) {
    // Uses 1000 ticks per second, the same unit as the 500 used as 500 ms in run_with_power.
    kivo_delay_tick(seconds * 1000);
}

void set_battery_voltage(uint16_t voltage_mv, int16_t current_ma) {
    host::ChargerModel::Battery battery = host::charger().battery();
    battery.voltage_mv = voltage_mv;
    battery.current_ma = current_ma;
    host::charger().set_battery(battery);
}

void report_device_reset() {
    (void)host::intercom_wires().reset.peer_take();
    host::board().reset = [] {
        std::fprintf(stderr, "device reset, co-processor resets: %u\n",
                     static_cast<unsigned>(host::intercom_wires().reset.peer_take().count));
        // _Exit ends the process at once, without destructors or atexit handlers, so the death
        // test sees status 0 and the message just printed.
        std::_Exit(0);
    };
}

} // namespace power_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside a live power service, on virtual time.
//
//   power_test::run_with_power([](power_test::Device& device) { ... }, {.battery = {...}});
//
// The charger model and the USB-C socket start in the state the options give; the body changes them
// through host::charger() and host::usb_pd_source(). Every PowerEvent published is recorded in order.

#include "power.h"

#include <charger_model.h>
#include <device_test.h>
#include <usb_pd_source.h>

#include <functional>
#include <mutex>
#include <vector>

namespace power_test {

class Device {
  public:
    Power* power = nullptr;

    std::vector<PowerEventType> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The events since the last take.
    std::vector<PowerEventType> take_events() {
        std::lock_guard lock(m_mutex);
        std::vector<PowerEventType> events;
        events.swap(m_events);
        return events;
    }
    void record(PowerEventType type) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(type);
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<PowerEventType> m_events;
};

struct Options {
    host::ChargerModel::Battery battery;
    host::ChargerModel::Usb usb;
    host::ChargerModel::ChargeState charge_state = host::ChargerModel::ChargeState::Fast;
    bool charger_alive = true;
    KivoLogLevel log_level = KivoLogLevelDebug;
};

// Runs `body` in the thread "test" with the record "power" open, starting at the service's first tick
// boundary plus 500 ms (ticks fall on whole seconds after the service started).
void run_with_power(const std::function<void(Device& device)>& body, const Options& options = {});

// Lets the device run for `seconds` ticks of the service.
void run_seconds(uint32_t seconds);

// Sets the battery voltage (and keeps the rest of the battery state).
void set_battery_voltage(uint16_t voltage_mv, int16_t current_ma);

// For death tests: a device reset of the microcontroller ends the process with status 0 after printing
// "device reset, co-processor resets: <n>" (the reset-line pulses since the test began) on standard error.
void report_device_reset();

} // namespace power_test

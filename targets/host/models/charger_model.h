// SPDX-License-Identifier: Apache-2.0
#pragma once

// The battery charger (a BQ25798 at 7-bit address 0x6B on I²C bus 1) with its battery, as a register file.
//
// The charger's status (0x1B-0x1F) and ADC (0x31-0x42) registers are computed from the battery and USB
// state that tests and the simulator set (VBUS at the voltage of the socket's Power Delivery contract while
// one is in force); the interrupt flags (0x22-0x25) are set on changes and clear when
// read; every other register keeps what the device wrote. A flag that the mask registers (0x28-0x2B) leave
// open pulls the INT line low for a moment: the device's pin interrupt runs (as an interrupt, in the
// caller's context). A write of the power switch (register 0x11, bits 2:1) is handed to the listener.

#include "i2c_bus.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace host {

class ChargerModel : public I2cDevice {
  public:
    static constexpr uint8_t kAddress7 = 0x6B;

    // Charge states of status byte 1, bits 7:5.
    enum class ChargeState : uint8_t {
        Not = 0,
        Trickle = 1,
        Pre = 2,
        Fast = 3,
        Taper = 4,
        TopOff = 6,
        Done = 7
    };
    // Modes of the power switch (SDRV_CTRL).
    enum class PowerSwitch : uint8_t { Idle = 0, Shutdown = 1, Off = 2, Reset = 3 };

    struct Battery {
        bool present = true;
        uint16_t voltage_mv = 3800;
        int16_t current_ma = -200; // positive while charging
        float ts_percent = 50.0f;  // the thermistor input as the ADC reports it
        float die_celsius = 30.0f;
    };
    struct Usb {
        bool present = false;
        uint16_t voltage_mv = 5000;
        uint16_t current_ma = 0;
    };

    // Power-on state: battery present at 3800 mV, no USB, not charging, registers at their defaults, no
    // interrupt callback, no listener. Attaches the model to bus 1.
    void reset();

    // Battery and USB state (tests, simulator). A change of USB presence raises the VBUS-present flag.
    void set_battery(const Battery& battery);
    Battery battery() const;
    void set_usb(const Usb& usb);
    // The charge state reported while USB is present and the charge enable bit is set (otherwise Not).
    void set_charge_state(ChargeState state);
    // When false the charger does not answer on the bus.
    void set_alive(bool alive);

    // The device's pin interrupt (from the hardware layer).
    void set_interrupt(void (*callback)(void*), void* context);
    void set_power_switch_listener(std::function<void(PowerSwitch)> listener);

    // What the device wrote: a register's value, 16-bit registers high byte first.
    uint8_t reg(uint8_t address) const;
    uint16_t reg16(uint8_t address) const;
    std::vector<PowerSwitch> power_switch_writes() const;

    bool i2c_write(uint8_t reg, const uint8_t* data, size_t size) override;
    bool i2c_read(uint8_t reg, uint8_t* data, size_t size) override;

  private:
    uint8_t read_locked(uint8_t reg);
    void raise_flags(uint32_t flags, std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::array<uint8_t, 256> m_regs{};
    uint32_t m_flags = 0;
    Battery m_battery;
    Usb m_usb;
    ChargeState m_charge_state = ChargeState::Fast;
    bool m_alive = true;
    void (*m_irq)(void*) = nullptr;
    void* m_irq_context = nullptr;
    std::function<void(PowerSwitch)> m_listener;
    std::vector<PowerSwitch> m_switch_writes;
};

ChargerModel& charger();

} // namespace host

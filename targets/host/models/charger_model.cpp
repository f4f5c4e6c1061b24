// SPDX-License-Identifier: Apache-2.0
#include "charger_model.h"

#include "usb_pd_source.h"

#include <kern/kern.h>

#include <cmath>

namespace host {

namespace {

constexpr uint32_t kChargerIrq = 40;
constexpr uint8_t kRegChargeControl0 = 0x0F;
constexpr uint8_t kRegChargeControl2 = 0x11;
constexpr uint8_t kRegStatus0 = 0x1B;
constexpr uint8_t kRegFlag0 = 0x22;
constexpr uint8_t kRegMask0 = 0x28;
constexpr uint8_t kRegAdcFirst = 0x31;
constexpr uint8_t kRegAdcLast = 0x42;
constexpr uint8_t kRegPartInfo = 0x48;
constexpr uint32_t kFlagVbusPresent = 1u << 0;

void put16(std::array<uint8_t, 256>& regs, uint8_t reg, uint16_t value) {
    regs[reg] = static_cast<uint8_t>(value >> 8);
    regs[reg + 1] = static_cast<uint8_t>(value & 0xFF);
}

} // namespace

void ChargerModel::reset() {
    {
        std::lock_guard lock(m_mutex);
        // Zeroes all 256 registers first, so every register not set on the next two lines reads 0
        // after a reset.
        m_regs.fill(0);
        m_regs[kRegChargeControl0] = 0xA2; // EN_CHG set at power-on
        m_regs[kRegPartInfo] = 0x19;       // part number 3 (BQ25798), revision 1
        m_flags = 0;
        m_battery = Battery{};
        m_usb = Usb{};
        m_charge_state = ChargeState::Fast;
        m_alive = true;
        m_irq = nullptr;
        m_irq_context = nullptr;
        m_listener = nullptr;
        m_switch_writes.clear();
    }
    // The bus attachment happens after the lock is released. The interrupt callback and the power
    // switch listener were cleared above, so they must be set again after every reset.
    i2c_bus(0).attach(kAddress7, this);
}

void ChargerModel::set_battery(const Battery& battery) {
    std::lock_guard lock(m_mutex);
    m_battery = battery;
}

ChargerModel::Battery ChargerModel::battery() const {
    std::lock_guard lock(m_mutex);
    return m_battery;
}

void ChargerModel::set_usb(const Usb& usb) {
    std::unique_lock lock(m_mutex);
    // Only a change of presence raises the flag. A new voltage or current with the same presence
    // updates the state silently.
    const bool changed = usb.present != m_usb.present;
    m_usb = usb;
    if (changed) {
        raise_flags(kFlagVbusPresent, lock);
    }
}

void ChargerModel::set_charge_state(ChargeState state) {
    std::lock_guard lock(m_mutex);
    m_charge_state = state;
}

void ChargerModel::set_alive(bool alive) {
    std::lock_guard lock(m_mutex);
    m_alive = alive;
}

void ChargerModel::set_interrupt(void (*callback)(void*), void* context) {
    std::lock_guard lock(m_mutex);
    m_irq = callback;
    m_irq_context = context;
}

void ChargerModel::set_power_switch_listener(std::function<void(PowerSwitch)> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

uint8_t ChargerModel::reg(uint8_t address) const {
    std::lock_guard lock(m_mutex);
    return m_regs[address];
}

uint16_t ChargerModel::reg16(uint8_t address) const {
    std::lock_guard lock(m_mutex);
    // The low byte comes from the next address, which wraps from 0xFF to 0x00 through the uint8_t
    // cast.
    return static_cast<uint16_t>(m_regs[address] << 8 | m_regs[static_cast<uint8_t>(address + 1)]);
}

std::vector<ChargerModel::PowerSwitch> ChargerModel::power_switch_writes() const {
    std::lock_guard lock(m_mutex);
    return m_switch_writes;
}

// The INT line is pulled low for the pulse: the device's falling-edge interrupt runs now, outside the lock
// (its handler may not touch the model, but the kernel's interrupt lock must not nest inside ours).
void ChargerModel::raise_flags(uint32_t flags, std::unique_lock<std::mutex>& lock) {
    // The flags are stored even when masked, so a later read of 0x22-0x25 still shows them. The
    // mask only decides whether the interrupt runs.
    m_flags |= flags;
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        // Mask register 0x28 supplies bits 0-7 and 0x29 bits 8-15, matching flag register 0x22 for
        // bits 0-7. A set mask bit suppresses the interrupt for that flag.
        mask |= static_cast<uint32_t>(m_regs[kRegMask0 + i]) << (8 * i);
    }
    // The callback and context are copied while locked, so the call below uses the pair that was
    // set at the moment of the change.
    void (*irq)(void*) = m_irq;
    void* context = m_irq_context;
    if ((flags & ~mask) == 0 || irq == nullptr) {
        return;
    }
    lock.unlock();
    kern::isr_run(kChargerIrq, "ChargerInt", irq, context);
    // The lock is taken again because the caller's unique_lock still expects to own it. Other
    // threads may have changed the model in between.
    lock.lock();
}

uint8_t ChargerModel::read_locked(uint8_t reg) {
    if (reg >= kRegStatus0 && reg < kRegStatus0 + 5) {
        const bool usb = m_usb.present;
        // After reset, 0xA2 has bit 0x20 set, so charging then depends only on USB presence. With
        // ChargeState::Fast (3), status byte 1 reads 3 << 5 = 0x60.
        const bool charging = usb && (m_regs[kRegChargeControl0] & 0x20) != 0;
        const auto state = charging ? static_cast<uint8_t>(m_charge_state) : 0;
        switch (reg - kRegStatus0) {
        case 0:
            return usb ? 0x01 : 0x00;
        case 1:
            return static_cast<uint8_t>(state << 5);
        case 2:
            return m_battery.present ? 0x01 : 0x00;
        default:
            return 0;
        }
    }
    if (reg >= kRegFlag0 && reg < kRegFlag0 + 4) {
        // Each flag register holds one byte of m_flags. Reading 0x22 returns bits 0-7 and clears
        // only those bits; 0x23-0x25 are untouched.
        const unsigned shift = 8u * (reg - kRegFlag0);
        const auto value = static_cast<uint8_t>(m_flags >> shift);
        m_flags &= ~(0xFFu << shift); // the flags clear when read
        return value;
    }
    if (reg >= kRegAdcFirst && reg <= kRegAdcLast) {
        // All ADC values are rebuilt on each byte read, at their own register addresses in a
        // scratch array, so the returned byte is always current.
        std::array<uint8_t, 256> adc{};
        put16(adc, 0x31, m_usb.present ? m_usb.current_ma : 0);
        // The signed current is stored as two's complement. For example, -200 mA reads 0xFF38.
        put16(adc, 0x33, static_cast<uint16_t>(m_battery.present ? m_battery.current_ma : 0));
        // VBUS comes from the socket: a Power Delivery contract raises it from the default the state gives.
        const uint32_t contract_mv = usb_pd_source().contract_mv();
        const uint16_t vbus_mv = contract_mv != 0 ? static_cast<uint16_t>(contract_mv) : m_usb.voltage_mv;
        put16(adc, 0x35, m_usb.present ? vbus_mv : 0);
        put16(adc, 0x3B, m_battery.present ? m_battery.voltage_mv : 0);
        put16(adc, 0x3D, m_battery.present || m_usb.present ? 3700 : 0);
        put16(adc, 0x3F, static_cast<uint16_t>(std::lround(m_battery.ts_percent / 0.0976563f)));
        put16(adc, 0x41,
              static_cast<uint16_t>(static_cast<int16_t>(std::lround(m_battery.die_celsius * 2.0f))));
        return adc[reg];
    }
    return m_regs[reg];
}

bool ChargerModel::i2c_read(uint8_t reg, uint8_t* data, size_t size) {
    // The lock is held for the whole burst, so every byte of a multi-byte read sees the same
    // state. Addresses wrap past 0xFF to 0x00.
    std::lock_guard lock(m_mutex);
    if (!m_alive) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        data[i] = read_locked(static_cast<uint8_t>(reg + i));
    }
    return true;
}

bool ChargerModel::i2c_write(uint8_t reg, const uint8_t* data, size_t size) {
    std::unique_lock lock(m_mutex);
    if (!m_alive) {
        return false;
    }
    std::optional<PowerSwitch> power_switch;
    // Bytes are stored in order. Each write of 0x11 whose bits 2:1 are nonzero is recorded in
    // m_switch_writes, but only the last such mode in the burst reaches the listener.
    for (size_t i = 0; i < size; ++i) {
        const auto address = static_cast<uint8_t>(reg + i);
        m_regs[address] = data[i];
        if (address == kRegChargeControl2) {
            const auto mode = static_cast<PowerSwitch>((data[i] >> 1) & 0x3);
            if (mode != PowerSwitch::Idle) {
                power_switch = mode;
                m_switch_writes.push_back(mode);
            }
        }
    }
    std::function<void(PowerSwitch)> listener = m_listener;
    lock.unlock();
    if (power_switch.has_value() && listener) {
        // The listener is called after unlocking. Calling it under the non-recursive mutex would
        // deadlock if it called back into the model.
        listener(*power_switch);
    }
    return true;
}

ChargerModel& charger() {
    // A function-local static is constructed on first call, and C++ guarantees that this
    // initialisation is thread-safe.
    static ChargerModel model;
    return model;
}

} // namespace host

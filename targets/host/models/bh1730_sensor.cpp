// SPDX-License-Identifier: Apache-2.0
#include "bh1730_sensor.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Models the light sensor's register file behind the I²C device interface. Both writes and reads
// decode the command byte into a start register and step upward, wrapping within 32 registers.
// Writes skip the ID and data registers. Reads are served from a copy of the registers, into which
// the counts and the valid flag are merged only while CONTROL enables both power and the ADC.
// set_lux searches a few counts around the ideal one for the pair whose lux is closest, then
// stores it through set_raw. One mutex guards all state; set_lux takes it only inside set_raw.
constexpr uint8_t kCommandBit = 0x80;
constexpr uint8_t kTransactionMask = 0x60; // 00: register access; 11: special command
constexpr uint8_t kAddressMask = 0x1F;
constexpr uint8_t kControlPower = 0x01;
constexpr uint8_t kControlAdcEnable = 0x02;
constexpr uint8_t kPartId = 0x71;
// lux per visible count for an infrared share of 1/8, gain ×1, 102.6 ms (ratio band below 0.26).
constexpr double kLuxPerCount = (1.290 - 2.733 / 8.0) * 102.6 / 102.5696;

} // namespace

Bh1730Sensor::Bh1730Sensor() {
    reset_locked();
}

void Bh1730Sensor::reset_locked() {
    m_regs.fill(0);
    m_regs[kRegTiming] = 0xDA;
    m_regs[0x02] = 0x00; // thresholds
    m_regs[0x04] = 0xFF;
    m_regs[0x05] = 0xFF;
    m_regs[kRegId] = kPartId;
    m_data0 = 0;
    m_data1 = 0;
    m_present = true;
    m_transfers = 0;
}

void Bh1730Sensor::reset() {
    std::lock_guard lock(m_mutex);
    reset_locked();
}

bool Bh1730Sensor::i2c_write(uint8_t command, const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    // A clear command bit or a non-zero transaction field is not acknowledged and counts no
    // transfer.
    if (!m_present || (command & kCommandBit) == 0 || (command & kTransactionMask) != 0) {
        return false;
    }
    uint8_t address = command & kAddressMask;
    // The address wraps from 0x1F back to 0, so two bytes written from 0x1F land in 0x1F and 0x00.
    for (size_t i = 0; i < size; ++i, address = (address + 1) & kAddressMask) {
        // The ID and the data registers are read-only.
        if (address != kRegId && (address < kRegData0 || address > kRegData1 + 1)) {
            m_regs[address] = data[i];
        }
    }
    ++m_transfers;
    return true;
}

bool Bh1730Sensor::i2c_read(uint8_t command, uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    if (!m_present || (command & kCommandBit) == 0 || (command & kTransactionMask) != 0) {
        return false;
    }
    const bool measuring =
        (m_regs[kRegControl] & (kControlPower | kControlAdcEnable)) == (kControlPower | kControlAdcEnable);
    // Working on a copy keeps the counts and ADC_VALID out of m_regs, so they never persist into
    // stored register values.
    std::array<uint8_t, 0x20> view = m_regs;
    const uint16_t data0 = measuring ? m_data0 : 0;
    const uint16_t data1 = measuring ? m_data1 : 0;
    view[kRegData0] = static_cast<uint8_t>(data0);
    view[kRegData0 + 1] = static_cast<uint8_t>(data0 >> 8);
    view[kRegData1] = static_cast<uint8_t>(data1);
    view[kRegData1 + 1] = static_cast<uint8_t>(data1 >> 8);
    if (measuring) {
        view[kRegControl] |= 0x10; // ADC_VALID
    }
    uint8_t address = command & kAddressMask;
    for (size_t i = 0; i < size; ++i, address = (address + 1) & kAddressMask) {
        data[i] = view[address];
    }
    ++m_transfers;
    return true;
}

void Bh1730Sensor::set_lux(float lux) {
    // The counts near the ideal ones whose datasheet lux comes closest to the request.
    const double ideal = std::clamp(static_cast<double>(lux) / kLuxPerCount, 0.0, 65535.0);
    uint16_t best0 = 0;
    uint16_t best1 = 0;
    double best_error = static_cast<double>(lux);
    for (double candidate = std::max(0.0, std::floor(ideal) - 2); candidate <= std::min(65535.0, ideal + 2);
         candidate += 1.0) {
        const auto data0 = static_cast<uint16_t>(candidate);
        // The infrared count is data0 / 8 rounded to nearest, for example data0 = 100 gives 13.
        const auto data1 = static_cast<uint16_t>((data0 + 4) / 8);
        const double got = data0 == 0 ? 0.0 : (1.290 * data0 - 2.733 * data1) * 102.6 / 102.5696;
        const double error = std::fabs(got - static_cast<double>(lux));
        if (error < best_error) {
            best_error = error;
            best0 = data0;
            best1 = data1;
        }
    }
    set_raw(best0, best1);
}

void Bh1730Sensor::set_raw(uint16_t data0, uint16_t data1) {
    std::lock_guard lock(m_mutex);
    m_data0 = data0;
    m_data1 = data1;
}

void Bh1730Sensor::set_present(bool present) {
    std::lock_guard lock(m_mutex);
    m_present = present;
}

uint8_t Bh1730Sensor::reg(uint8_t address) const {
    std::lock_guard lock(m_mutex);
    // Masking keeps any address inside the 32 registers.
    return m_regs[address & kAddressMask];
}

size_t Bh1730Sensor::transfer_count() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

Bh1730Sensor& light_sensor() {
    static Bh1730Sensor sensor;
    return sensor;
}

void attach_light_sensor(bool attached) {
    // Passing nullptr takes the address off the bus; the sensor object and its state remain.
    i2c_bus(0).attach(Bh1730Sensor::kAddress, attached ? &light_sensor() : nullptr);
}

} // namespace host

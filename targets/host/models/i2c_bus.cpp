// SPDX-License-Identifier: Apache-2.0
#include "i2c_bus.h"

namespace host {

// Routes each register read or write to the device model attached at a 7-bit address, holding the
// bus mutex across the device's own call. An address with no device answers false, as a NACK
// would. attach with null removes the entry. Index 0 selects the first of two static buses and any
// other index the second.
void I2cBus::attach(uint8_t address7, I2cDevice* device) {
    std::lock_guard lock(m_mutex);
    if (device == nullptr) {
        m_devices.erase(address7);
    } else {
        m_devices[address7] = device;
    }
}

bool I2cBus::write(uint8_t address7, uint8_t reg, const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    const auto it = m_devices.find(address7);
    return it != m_devices.end() && it->second->i2c_write(reg, data, size);
}

bool I2cBus::read(uint8_t address7, uint8_t reg, uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    const auto it = m_devices.find(address7);
    return it != m_devices.end() && it->second->i2c_read(reg, data, size);
}

I2cBus& i2c_bus(int index) {
    static I2cBus buses[2];
    return buses[index == 0 ? 0 : 1];
}

} // namespace host

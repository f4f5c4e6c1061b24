// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's I²C buses: each device model answers register reads and writes at its 7-bit address.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace host {

class I2cDevice {
  public:
    virtual ~I2cDevice() = default;
    // A write of `size` bytes starting at register `reg`; false is a NACK.
    virtual bool i2c_write(uint8_t reg, const uint8_t* data, size_t size) = 0;
    // A read of `size` bytes starting at register `reg`; false is a NACK.
    virtual bool i2c_read(uint8_t reg, uint8_t* data, size_t size) = 0;
};

class I2cBus {
  public:
    // Attaches (or with null detaches) the device at a 7-bit address.
    void attach(uint8_t address7, I2cDevice* device);
    bool write(uint8_t address7, uint8_t reg, const uint8_t* data, size_t size);
    bool read(uint8_t address7, uint8_t reg, uint8_t* data, size_t size);

  private:
    std::mutex m_mutex;
    std::map<uint8_t, I2cDevice*> m_devices;
};

// Bus 1 and bus 2 of the board.
I2cBus& i2c_bus(int index);

} // namespace host

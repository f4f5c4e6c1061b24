// SPDX-License-Identifier: Apache-2.0
#pragma once

// The BH1730FVC ambient light sensor on I²C bus 1 (7-bit address 0x29) as a register file fed with a
// scripted illuminance.
//
// Every transfer starts with the command byte 0x80 | register (auto-increment register access); a byte
// without the command bit, or a special-command transaction, is not acknowledged. The data registers read
// 0 until CONTROL has both POWER and ADC_EN set, as on the part. A scripted lux value is turned into the
// channel counts that the datasheet's formula maps back onto it (for gain ×1 and 102.6 ms integration,
// visible with an infrared share of one eighth); the counts may also be set directly. While absent the
// part acknowledges nothing.

#include "i2c_bus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace host {

class Bh1730Sensor final : public I2cDevice {
  public:
    static constexpr uint8_t kAddress = 0x29;
    static constexpr uint8_t kRegControl = 0x00;
    static constexpr uint8_t kRegTiming = 0x01;
    static constexpr uint8_t kRegGain = 0x07;
    static constexpr uint8_t kRegId = 0x12;
    static constexpr uint8_t kRegData0 = 0x14;
    static constexpr uint8_t kRegData1 = 0x16;

    Bh1730Sensor();

    bool i2c_write(uint8_t command, const uint8_t* data, size_t size) override;
    bool i2c_read(uint8_t command, uint8_t* data, size_t size) override;

    // The illuminance from now on (clamped to what the counts can express, about 0 .. 69000 lux).
    void set_lux(float lux);
    // The channel counts from now on.
    void set_raw(uint16_t data0, uint16_t data1);
    void set_present(bool present);
    // Back to power-on: registers at their reset values, present, 0 lux.
    void reset();

    uint8_t reg(uint8_t address) const;
    // Transfers acknowledged so far.
    size_t transfer_count() const;

  private:
    void reset_locked();

    mutable std::mutex m_mutex;
    std::array<uint8_t, 0x20> m_regs{};
    uint16_t m_data0 = 0;
    uint16_t m_data1 = 0;
    bool m_present = true;
    size_t m_transfers = 0;
};

// The board's sensor; not on a bus until attached with attach_light_sensor().
Bh1730Sensor& light_sensor();
// Puts the board's sensor on bus 1 (or takes it off).
void attach_light_sensor(bool attached);

} // namespace host

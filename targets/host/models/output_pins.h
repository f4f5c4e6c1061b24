// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's plain output pins: each keeps the level last driven, so that tests and the simulator can see
// it. Every pin is low at power-on.
//
//   amp_en      enable of the audio amplifier
//   led_oe      output enable of the front display's LED drivers
//   oled_reset  reset line of the back display's controller
//   charger_ce  charge enable of the battery charger
//   sd_power    power switch of the memory card

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace host {

class OutputPins {
  public:
    static constexpr std::array<const char*, 5> kNames = {"amp_en", "led_oe", "oled_reset", "charger_ce",
                                                          "sd_power"};

    // false for a name the board does not have.
    bool write(const std::string& name, bool level);
    // The level last driven; none for an unknown name.
    std::optional<bool> level(const std::string& name) const;
    // How many writes the pin has seen since power-on.
    unsigned writes(const std::string& name) const;
    // Power-on state: every pin low, no writes.
    void reset();

  private:
    static std::optional<size_t> index_of(const std::string& name);

    mutable std::mutex m_mutex;
    std::array<bool, kNames.size()> m_levels{};
    std::array<unsigned, kNames.size()> m_writes{};
};

OutputPins& output_pins();

} // namespace host

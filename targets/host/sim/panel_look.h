// SPDX-License-Identifier: Apache-2.0
#pragma once

// How the simulator shows the panels to a person, shared by the terminal screen and the screenshots: an LED
// that is off is not invisible on the real matrix, its dark body shows against the black board between the
// LEDs, so an unlit LED is drawn in this grey; a lit one in the colour it glows.

#include <cstdint>

namespace sim {

inline constexpr uint8_t kUnlitLedLevel = 28;

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

// The colour an LED shows for the R, G, B bytes of the front picture at `pixel`.
inline Rgb led_look(const uint8_t* pixel) {
    if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) {
        return {kUnlitLedLevel, kUnlitLedLevel, kUnlitLedLevel};
    }
    return {pixel[0], pixel[1], pixel[2]};
}

} // namespace sim

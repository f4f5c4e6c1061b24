// SPDX-License-Identifier: Apache-2.0
#include "brightness_levels.h"

#include "light_sensor.h"

#include <algorithm>
#include <cmath>

namespace {

// Levels above LIGHT_SENSOR_LEVEL_MAX are treated as the maximum, so each formula sees only the
// defined range.
unsigned bounded_level(uint8_t light_level) {
    return std::min<unsigned>(light_level, LIGHT_SENSOR_LEVEL_MAX);
}

} // namespace

uint8_t brightness_front_display_auto_percent(uint8_t light_level) {
    const unsigned level = bounded_level(light_level);
    // Level 10 gives 25 + 7500 / 100 = 100, and level 5 gives 25 + 1875 / 100 = 43.
    const unsigned percent = 25 + (75 * level * level) / 100;
    return static_cast<uint8_t>(std::clamp(percent, 25U, 100U));
}

uint8_t brightness_back_display_auto_contrast(uint8_t light_level) {
    const float exponent = static_cast<float>(bounded_level(light_level));
    // Level 0 gives 7.14, truncated to 7. The zero guard and the cap of 118 bound the result
    // whatever the float arithmetic yields.
    unsigned contrast = static_cast<unsigned>(std::pow(1.3242648F, exponent) * 7.1433773F);
    if (contrast == 0) {
        contrast = 1;
    }
    return static_cast<uint8_t>(std::min(contrast, 118U));
}

uint8_t brightness_back_display_manual_contrast(uint8_t brightness) {
    // Brightness 50 gives 50 × 117 / 100 + 1 = 59, and 100 or more gives 118.
    return static_cast<uint8_t>(std::min<unsigned>(brightness, 100) * 117 / 100 + 1);
}

uint8_t brightness_status_lights_auto(uint8_t light_level) {
    // This light level is not passed through bounded_level, so the clamp alone bounds the result.
    // Level 4 gives 340 / 10 + 5 = 39, level 10 gives 90, and anything higher also gives 90.
    const unsigned brightness = (85U * light_level) / 10 + 5;
    return static_cast<uint8_t>(std::clamp(brightness, 5U, 90U));
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// How each output turns the light level (0 … 10) into its own value while its stored brightness is the
// automatic value, and the back display's contrast for a manual setting. Integer divisions round down.

#include <stdint.h>

#define BRIGHTNESS_AUTO 255 // the stored brightness that follows the light level

#ifdef __cplusplus
extern "C" {
#endif

// Front display brightness percent: 25 + 75 × L² / 100, 25 … 100.
uint8_t brightness_front_display_auto_percent(uint8_t light_level);
// Back display contrast: 1.3242648^L × 7.1433773 in float, truncated, 1 … 118.
uint8_t brightness_back_display_auto_contrast(uint8_t light_level);
// Back display contrast of a manual brightness b: min(b, 100) × 117 / 100 + 1.
uint8_t brightness_back_display_manual_contrast(uint8_t brightness);
// Status lights brightness: 85 × L / 10 + 5, 5 … 90.
uint8_t brightness_status_lights_auto(uint8_t light_level);

#ifdef __cplusplus
}
#endif

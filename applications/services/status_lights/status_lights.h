// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status-lights service "StatusLightsSrv": the only way to the coloured lights, which the network
// co-processor drives. Applications ask for a preset with a colour or set the brightness; while the
// stored brightness is automatic (255) the lights follow the light level of "light_sensor_events". Each
// resulting command goes to the co-processor on the intercom channel IntercomChannelStatusLights.

#include "cli_command.h"

#include "core/kivo_string.h"

#include <stdint.h>

#define RECORD_STATUS_LIGHTS "status_lights"

#define STATUS_LIGHTS_BRIGHTNESS_AUTO 255

typedef enum : uint8_t {
    StatusLightsPresetOff = 0,
    StatusLightsPresetStaticColor = 1,
    StatusLightsPresetFade = 2,
    StatusLightsPresetRainbowGradient = 3,
    StatusLightsPresetBlink = 4,
    StatusLightsPresetsCount = 5,
} StatusLightsPreset;

typedef struct StatusLights StatusLights;

#ifdef __cplusplus
extern "C" {
#endif

// Queues a preset with a colour, waiting for room in the queue. The colour is one 32-bit value 0xAARRGGBB
// (bytes b, g, r, a in memory), so 0xFFFFFFFF is white with full alpha. A preset of
// StatusLightsPresetsCount or more is fatal. Threads only.
void status_lights_run_preset(StatusLights* lights, StatusLightsPreset preset, uint32_t color);

// Queues a brightness setting that is also saved: 0 … 100 percent, or 255 to follow the light level;
// 101 … 254 are fatal. Threads only.
void status_lights_set_brightness(StatusLights* lights, uint8_t brightness);

// The stored setting (0 … 100 or 255), once every earlier request has been handled. Threads only, not the
// service's own.
uint8_t status_lights_get_brightness(StatusLights* lights);

// The board command "status_lights <0-255> <0-255> <0-255>": a static colour from red, green and blue.
void status_lights_cli_command(PipeSide* pipe, KivoString* args, void* context);

#ifdef __cplusplus
}
#endif

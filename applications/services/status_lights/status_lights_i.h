// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "status_lights.h"

#include "intercom.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"

#include <stdint.h>

#define STATUS_LIGHTS_QUEUE_LENGTH 8
#define STATUS_LIGHTS_CONFIG_PATH "/data/config.json"
#define STATUS_LIGHTS_CONFIG_KEY_BRIGHTNESS "brightness"

typedef enum : uint8_t {
    StatusLightsMessageTypeSetBrightness = 0,
    StatusLightsMessageTypeGetBrightness = 1,
    StatusLightsMessageTypeSetRunPreset = 2,
    StatusLightsMessageTypeLightSensorUpdate = 3,
} StatusLightsMessageType;

typedef struct {
    KivoApiLock api_lock; // may be null
    StatusLightsMessageType type;
    union {
        struct {
            uint8_t brightness;
            bool do_save;
        } set_brightness;
        uint8_t* get_brightness;
        struct {
            StatusLightsPreset preset;
            uint32_t color; // 0xAARRGGBB
        } run_preset;
        uint8_t light_level;
    };
} StatusLightsMessage;

typedef enum : uint32_t {
    StatusLightsCommandIdRunPreset = 0,
    StatusLightsCommandIdSetBrightness = 1,
} StatusLightsCommandId;

// The 12-byte command of the intercom channel, little-endian: an 8-byte argument (unused bytes zero), then
// the id. RunPreset: preset, then colour bytes b, g, r, a. SetBrightness: a float fraction 0.0 … 1.0.
typedef struct {
    uint8_t argument[8];
    uint32_t id; // StatusLightsCommandId
} StatusLightsCommand;

static_assert(sizeof(StatusLightsCommand) == 12, "the co-processor expects 12 bytes");

struct StatusLights {
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue; // StatusLightsMessage, STATUS_LIGHTS_QUEUE_LENGTH
    // Records
    Intercom* intercom;
    // State
    uint8_t light_level; // last level received
    uint8_t brightness;  // stored setting: 0 … 100, or 255 for automatic
};

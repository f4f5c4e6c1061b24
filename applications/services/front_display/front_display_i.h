// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "front_display.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/pubsub.h"

#include <stdbool.h>
#include <stdint.h>

#define FRONT_DISPLAY_QUEUE_LENGTH 8
#define FRONT_DISPLAY_CONFIG_PATH "/data/config.json"
#define FRONT_DISPLAY_CONFIG_KEY_BRIGHTNESS "brightness"

typedef enum : uint8_t {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeLightSensor = 3,
    FrontDisplayMessageTypeOn = 4,
    FrontDisplayMessageTypeOff = 5,
} FrontDisplayMessageType;

typedef struct {
    KivoApiLock api_lock; // null when the sender does not wait
    FrontDisplayMessageType type;
    union {
        const uint8_t* frame_buffer; // Draw: FRONT_DISPLAY_FRAME_SIZE bytes
        uint8_t brightness;          // Brightness: the setting; LightSensor: the light level
        uint8_t run;                 // DrawEnd: the display run whose transfer completed
    };
} FrontDisplayMessage;

// Custom events of the service's loop, set from interrupts (they cannot overflow, and repeats coalesce).
#define FRONT_DISPLAY_EVENT_DRAW_END (1U << 0)   // a frame transfer completed
#define FRONT_DISPLAY_EVENT_POWER_LINE (1U << 1) // the power line changed

struct FrontDisplaySrv {
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue; // FrontDisplayMessage, FRONT_DISPLAY_QUEUE_LENGTH
    // Records
    struct Power* power;
    // Hubs
    KivoPubSub* light_sensor_pubsub;
    KivoPubSub* power_pubsub;
    // State
    uint8_t sensor_level;        // last light level (0 until known)
    uint8_t brightness_override; // 0 … 100, or FRONT_DISPLAY_BRIGHTNESS_AUTO
    bool enabled;                // the driver runs
    bool send_in_progress;       // a frame transfer is under way
    bool need_update;            // last_frame must be (re)sent when possible
    // Counts the starts and stops of the driver; a transfer's completion carries the run it belongs to, so
    // one that completed before a stop is not taken for a transfer of the next run. Read in interrupts.
    uint8_t run;
    uint8_t draw_end_run;    // set in the interrupt with FRONT_DISPLAY_EVENT_DRAW_END
    bool power_line_dropped; // set in the interrupt: the line read low since the service last looked
    uint8_t last_frame[FRONT_DISPLAY_FRAME_SIZE];
};

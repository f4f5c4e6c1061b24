// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "back_display.h"

#include "core/event_loop.h"
#include "core/mutex.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define BACK_DISPLAY_FRAME_SIZE (BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT / 2) // packed: two pixels a byte
#define BACK_DISPLAY_CONFIG_PATH "/data/config.json"
#define BACK_DISPLAY_CONFIG_KEY_BRIGHTNESS "brightness"

// Custom events of the service loop, handled in this order.
typedef enum : uint32_t {
    BackDisplayEventNewFrame = 1U << 0,       // a frame waits in draw_buffer
    BackDisplayEventFrameSignal = 1U << 1,    // the panel starts a frame
    BackDisplayEventApplyContrast = 1U << 2,  // the contrast may have changed
    BackDisplayEventSaveBrightness = 1U << 3, // the brightness setting goes to the settings file
    BackDisplayEventApplySleep = 1U << 4,     // the number of sleep holders changed
} BackDisplayEvent;

struct BackDisplaySrv {
    KivoEventLoop* event_loop;
    // Frames
    uint8_t data[2][BACK_DISPLAY_FRAME_SIZE];
    KivoMutex* buffers_mutex; // guards the two pointers and the packing into draw_buffer
    uint8_t* send_buffer;     // the next frame for the panel (service thread only)
    uint8_t* draw_buffer;     // receives the next frame
    bool dirty;               // send_buffer holds a frame not sent yet (service thread only)
    // Hubs
    KivoPubSub* light_sensor_events;
    // Properties
    KivoMutex* property_mutex;   // guards the three below
    uint8_t sensor_contrast;     // contrast for the last light level
    uint8_t brightness_override; // stored brightness: 0 … 100 fixed, 255 automatic
    uint32_t sleep_holders;      // clients that asked for sleep
};

#ifdef __cplusplus
extern "C" {
#endif

// Packs an L8 frame (BACK_DISPLAY_WIDTH × BACK_DISPLAY_HEIGHT bytes) into the panel's 4-bit format: for each
// pair of pixels (left, right), (right & 0xF0) | (left >> 4).
void back_display_pack(const uint8_t* frame, uint8_t* packed);

// Contrast for a fixed brightness: min(b, 100) × 117 / 100 + 1 (1 … 118).
uint8_t back_display_brightness_to_contrast(uint8_t brightness);
// Contrast for a light level: 1.3242648^min(L, 10) × 7.1433773 (7 … 118).
uint8_t back_display_sensor_level_to_contrast(uint8_t level);

#ifdef __cplusplus
}
#endif

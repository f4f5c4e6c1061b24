// SPDX-License-Identifier: Apache-2.0
#pragma once

// The front display service "FrontDisplaySrv": owns the 72 × 16 LED matrix. It takes complete frames from
// the GUI, encodes them with gamma and brightness for the LED drivers and sends them in step with the column
// scan; brightness is a stored setting or follows the light level of "light_sensor_events"; the display goes
// dark while its power line is low and comes back with the last frame when the line returns. Frames are never
// queued: while one is sent, only the newest of the frames drawn meanwhile is kept and sent after it.

#include <stdint.h>

#define RECORD_FRONT_DISPLAY "front_display"

#define FRONT_DISPLAY_WIDTH 72
#define FRONT_DISPLAY_HEIGHT 16
#define FRONT_DISPLAY_FRAME_SIZE (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT * 3) // 3456 bytes

#define FRONT_DISPLAY_BRIGHTNESS_AUTO 255 // follow the light level
#define FRONT_DISPLAY_BRIGHTNESS_MAX 100

typedef struct FrontDisplaySrv FrontDisplaySrv;

#ifdef __cplusplus
extern "C" {
#endif

// Hands a frame to the service: 72 × 16 pixels, row-major, top row first, 3 bytes a pixel in the order blue,
// green, red. Returns once the service has copied it (the caller may reuse the buffer); the transfer to the
// LEDs follows. A null display or frame is fatal. Threads only.
void front_display_draw(FrontDisplaySrv* display, const uint8_t* frame_buffer);

// Stores a brightness setting (also in the service's /data/config.json) without waiting for it to be
// applied: 0 … 100 percent, or FRONT_DISPLAY_BRIGHTNESS_AUTO; 101 … 254 count as 100. Threads only.
void front_display_set_brightness(FrontDisplaySrv* display, uint8_t brightness);

// The stored setting: 0 … 100 or FRONT_DISPLAY_BRIGHTNESS_AUTO. Any thread.
uint8_t front_display_get_brightness_setting(FrontDisplaySrv* display);

// The brightness percent of a setting and a light level: the setting itself (at most 100) unless it is
// automatic; automatic: 25 + 3/4 × min(level, 10)², at most 100. Pure; any thread.
uint8_t front_display_get_brightness(uint8_t brightness_override, uint8_t sensor_level);

#ifdef __cplusplus
}
#endif

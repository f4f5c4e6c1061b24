// SPDX-License-Identifier: Apache-2.0
#pragma once

// The back display service "BackDisplaySrv": the 160 × 80 grey OLED on the back. It takes the GUI's
// 8-bit luminance frames, packs them to 16 grey levels and sends each to the panel at the panel's next
// frame signal, so that a picture never tears; of several frames drawn between two signals only the last
// is sent. It sets the panel contrast from its stored brightness (0 … 100 fixed, 255 automatic: from the
// light level of "light_sensor_events") and keeps the panel asleep while any client asks for sleep.
//
// Every call returns at once; the service thread does the work. Null arguments are fatal.

#include <stdbool.h>
#include <stdint.h>

#define RECORD_BACK_DISPLAY "back_display"

#define BACK_DISPLAY_WIDTH 160
#define BACK_DISPLAY_HEIGHT 80
#define BACK_DISPLAY_BRIGHTNESS_AUTO 255

typedef struct BackDisplaySrv BackDisplaySrv;

#ifdef __cplusplus
extern "C" {
#endif

// The panel's size in pixels: 160 × 80.
uint32_t back_display_get_width(void);
uint32_t back_display_get_height(void);

// Takes a full frame: BACK_DISPLAY_WIDTH × BACK_DISPLAY_HEIGHT bytes of luminance (L8), row-major, top row
// first, 0 black to 255 white; only the upper four bits of each show. The frame is copied before this
// returns, so the caller may reuse it at once. Any thread (the GUI thread).
void back_display_draw(BackDisplaySrv* display, const uint8_t* frame);

// Stores a brightness, also in the service's settings file: 0 … 100 fixed (values above 100 show as 100),
// or BACK_DISPLAY_BRIGHTNESS_AUTO to follow the light level. Any thread.
void back_display_set_brightness(BackDisplaySrv* display, uint8_t brightness);
// The stored brightness. Any thread.
uint8_t back_display_get_brightness(BackDisplaySrv* display);

// true: one more client asks for sleep; false: one client that asked no longer does. The panel sleeps
// while any client asks; a wake without a sleep before it changes nothing. Any thread.
void back_display_sleep_mode(BackDisplaySrv* display, bool sleep);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The bit stream of the front display's LED drivers, built from plain buffers (no hardware): the tables that
// map stream positions to pixels and colour values to greyscale, frames and register writes.
//
// Each 16-bit word goes out most significant bit first, one bit per clock on SDI. A byte of the stream
// carries four clocks: in each bit pair (7-6, 5-4, 3-2, 1-0, sent in that order) the upper bit is LE and the
// lower bit SDI.

#include "led_driver.h"

#include <stddef.h>
#include <stdint.h>

#define FRONT_DISPLAY_GAMMA 0.35F

#define LED_DRIVER_CHIPS 3
#define LED_DRIVER_STREAM_POSITIONS 1152 // 72 × 16 pixels, in stream order
#define LED_DRIVER_PIXEL_BYTES 12        // three words (blue, green, red)
#define LED_DRIVER_FRAME_BYTES (LED_DRIVER_STREAM_POSITIONS * LED_DRIVER_PIXEL_BYTES) // 13824
#define LED_DRIVER_REG_BYTES 40    // a Preactive word and nine register words
#define LED_DRIVER_VSYNC_BYTE 0xA8 // LE for three clocks

// gamma_lut[i] = scale × (i / 255)^(1 / gamma_val) in single precision, with scale = min(brightness, 100) ×
// 65535 / 100: 256 entries, 8-bit colour value to 16-bit greyscale.
void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma_val, uint8_t brightness);

// index_lut[t] = the pixel index (y × 72 + x) of stream position t, 1152 entries. Each group of three
// positions carries one row and column offset c in the three chips' sections, farthest chip first (columns
// 48 + c, 24 + c, c); per column offset the rows come as 15, 14, …, 8, 0, 1, …, 7.
void front_display_index_lut_generate(uint16_t* index_lut);

// Encodes a 72 × 16 frame (row-major, 3 bytes a pixel: blue, green, red) into LED_DRIVER_FRAME_BYTES bytes
// at `out`: per stream position the gamma values of blue, green and red (a black pixel stays all zero), and
// the DataLatch command on the last clock of every third pixel. `index_lut` is the table of
// front_display_index_lut_generate (the encoder relies on each group of three positions lying in one row).
void led_driver_encode_buffer(uint8_t* out, const uint8_t* frame, const uint16_t* index_lut,
                              const uint16_t* gamma_lut);
// The same for an all-black frame.
void led_driver_encode_empty_buffer(uint8_t* out);

// Encodes a register write into LED_DRIVER_REG_BYTES bytes at `out`: a zero word with the Preactive command,
// then for each of the three chips the parts 3, 2 and 1 of `value`, with the command's LE clocks at the very
// end of the stream.
void led_driver_encode_reg(uint8_t* out, LedDriverCommand cmd, const LedDriverRegValue* value);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// SSD1320 OLED controller of the back display (160 × 80 pixels, 16 grey levels) on the back display's SPI
// bus. Command bytes go out with the data/command pin low, data bytes with it high. Each call holds the bus
// for its whole sequence. Threads only; one thread at a time (the back display service).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define SSD1320_WIDTH 160
#define SSD1320_HEIGHT 80
#define SSD1320_FRAME_SIZE (SSD1320_WIDTH * SSD1320_HEIGHT / 2) // two pixels a byte

#ifdef __cplusplus
extern "C" {
#endif

// Brings the panel up: supply off, the initialisation table, the whole memory cleared, supply on, display
// on. Takes about 20 ms. A malformed initialisation table is fatal.
void ssd1320_init(void);

// Sends a packed frame (SSD1320_FRAME_SIZE bytes, not null: rows top to bottom, 80 bytes a row, the left
// pixel of each pair in the low nibble) into the whole panel memory.
void ssd1320_draw(const uint8_t* frame);

// The panel's contrast (segment current), 0 … 255.
void ssd1320_set_contrast(uint8_t contrast);

// true: display off (the controller sleeps, the memory is kept); false: display on.
void ssd1320_sleep_mode(bool sleep);

#ifdef __cplusplus
}
#endif

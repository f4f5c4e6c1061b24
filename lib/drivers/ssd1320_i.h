// SPDX-License-Identifier: Apache-2.0
#pragma once

// The SSD1320 driver's initialisation table and its interpreter, for the driver and its tests.

#include <stddef.h>
#include <stdint.h>

#define SSD1320_INIT_TABLE_SIZE 66

// Entry markers of an initialisation table; any other byte N (at most SSD1320_INIT_COMMAND_MAX) is the
// length byte of a command of N + 1 bytes that follows it.
#define SSD1320_INIT_DELAY 254 // followed by a delay in milliseconds
#define SSD1320_INIT_END 255
#define SSD1320_INIT_COMMAND_MAX 15

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t ssd1320_init_table[SSD1320_INIT_TABLE_SIZE];

// Runs a table of `size` bytes up to its end marker, each command in one transfer. The bus must be held.
// A length byte above SSD1320_INIT_COMMAND_MAX, or an entry that runs past `size`, is fatal.
void ssd1320_run_init_table(const uint8_t* table, size_t size);

#ifdef __cplusplus
}
#endif

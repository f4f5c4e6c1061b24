// SPDX-License-Identifier: Apache-2.0
#pragma once

// The serial link to the front display's LED drivers: an octo-SPI controller in plain write mode with two
// data lines, fed by a DMA channel. Data line 0 is the drivers' serial data (SDI), data line 1 their latch
// enable (LE) and the controller's clock their data clock (DCLK). Each byte carries four clocks, most
// significant bit pair first; in each pair the upper bit is LE and the lower bit SDI. Between transfers the
// data lines are low.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The DMA channel's transfer-complete interrupt (the highest interrupt priority): it may only post, release
// or set flags, or arm and start the next transfer.
typedef void (*KivoHalLedSerialCallback)(void* context);

// Sets the pins and the controller up (two data lines, DCLK = controller clock / (clock_prescaler + 1)), and
// the DMA channel from memory to the controller's data register (byte source increment, bursts of 64 bytes,
// high priority) with its completion interrupt and `callback`. Threads only.
void kivo_hal_led_serial_init(uint8_t clock_prescaler, KivoHalLedSerialCallback callback, void* context);
// Stops the DMA channel and the controller and sets the pins back to inputs; no callback runs afterwards.
// Also when not set up. Threads only.
void kivo_hal_led_serial_deinit(void);
// Writes one byte straight into the controller's data register (four clocks). Threads and interrupts.
void kivo_hal_led_serial_write_byte(uint8_t byte);
// Re-arms the DMA channel with a source and a length (non-zero), clears its completion flag and enables its
// completion interrupt. The bytes belong to the DMA from the start until the completion. Arming while a
// transfer runs is a crash. Threads and interrupts.
void kivo_hal_led_serial_dma_arm(const uint8_t* data, size_t size);
// Starts the armed transfer. Threads and interrupts.
void kivo_hal_led_serial_dma_start(void);

#ifdef __cplusplus
}
#endif

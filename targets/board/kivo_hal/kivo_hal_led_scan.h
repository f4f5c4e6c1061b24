// SPDX-License-Identifier: Apache-2.0
#pragma once

// The column scan of the front display, three blocks driven by one timer:
//
// - The scan timer counts one scan column per period. Its update event is the trigger of the other two
//   blocks; its compare channel 1 raises the data-sync interrupt (when enabled), compare channel 2 is a PWM
//   output, and the shift register's latch pin is one of its outputs.
// - The greyscale clock timer: a one-pulse timer started by the scan timer's trigger that puts out a burst of
//   pulses on the LED drivers' greyscale clock pin.
// - The shift-register SPI: an 8-bit transmit-only master whose data register a circular linked-list DMA
//   feeds from the scan table, one byte per scan timer update. The completion of one pass over the table (one
//   full scan) raises an interrupt while that interrupt is armed.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    // Scan timer: prescaler and period registers (one column = (prescaler + 1) × (period + 1) timer clocks).
    uint16_t scan_prescaler;
    uint16_t scan_period;
    uint16_t scan_sync_compare;  // compare channel 1: the data-sync interrupt
    uint16_t scan_latch_compare; // compare channel 2: PWM output
    // Greyscale clock timer: prescaler and period registers, repetition counter (pulses per burst - 1) and
    // the compare value of its inverted complementary output.
    uint16_t gclk_prescaler;
    uint16_t gclk_period;
    uint16_t gclk_repetition;
    uint16_t gclk_compare;
} KivoHalLedScanConfig;

// Interrupt context: they may only post, release or set flags, arm or disarm the scan interrupts, or write
// to the LED drivers' serial link.
typedef void (*KivoHalLedScanCallback)(void* context);

typedef struct {
    KivoHalLedScanCallback pass_complete; // the DMA finished a pass over the table (while armed)
    KivoHalLedScanCallback sync_compare;  // scan timer compare channel 1 (while enabled)
    void* context;
} KivoHalLedScanCallbacks;

// Sets up the timers, the SPI and its circular DMA over `table` (`size` bytes, one per scan column); the DMA
// reads the table again on every pass, so the owner changes the scan by writing the table (with interrupts
// masked). The scan does not run yet; both interrupts are disabled. Threads only.
void kivo_hal_led_scan_init(const KivoHalLedScanConfig* config, const uint8_t* table, size_t size,
                            const KivoHalLedScanCallbacks* callbacks);
// Starts the scan timer, and with it the greyscale clock and the table DMA. Threads only.
void kivo_hal_led_scan_start(void);
// Stops the DMA, the SPI and both timers and sets their pins back to inputs; no callback runs afterwards.
// Also when not set up. Threads only.
void kivo_hal_led_scan_deinit(void);
// Arms or disarms the interrupt of the next completed pass. Threads and interrupts.
void kivo_hal_led_scan_pass_irq_arm(void);
void kivo_hal_led_scan_pass_irq_disarm(void);
// Clears the compare-1 flag and enables its interrupt; disables it. Threads and interrupts.
void kivo_hal_led_scan_sync_irq_enable(void);
void kivo_hal_led_scan_sync_irq_disable(void);

#ifdef __cplusplus
}
#endif

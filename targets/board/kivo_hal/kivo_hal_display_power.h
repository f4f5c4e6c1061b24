// SPDX-License-Identifier: Apache-2.0
#pragma once

// The front display's power line: an open-drain output with a pull-up on the board, which also raises an
// interrupt on both edges. The line reads high while the display may run; the device drives it low to cut the
// LED drivers' supply, and something else on the board may pull it low as well.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs in interrupt context: it may only post, release or set flags.
typedef void (*KivoHalDisplayPowerCallback)(void* context);

// Sets the pin up as an open-drain output with its pull-up, released (the line is high unless something pulls
// it low), with its interrupt disabled and no callback. Threads only.
void kivo_hal_display_power_init(void);
// true releases the line (enable), false drives it low (disable). Threads and interrupts.
void kivo_hal_display_power_write(bool high);
// The line's level. Threads and interrupts.
bool kivo_hal_display_power_read(void);
// Attaches the callback of the both-edge interrupt and enables the interrupt. Threads only.
void kivo_hal_display_power_attach(KivoHalDisplayPowerCallback callback, void* context);
// Enable and disable the interrupt without changing the callback. Threads and interrupts.
void kivo_hal_display_power_irq_enable(void);
void kivo_hal_display_power_irq_disable(void);

#ifdef __cplusplus
}
#endif

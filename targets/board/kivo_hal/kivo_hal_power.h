// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resets the device; the backup registers keep their content.
[[noreturn]] void kivo_hal_power_reset(void);

// Early de-initialisation of the hardware layer, then a jump into the microcontroller's built-in DFU boot
// loader. Threads only.
[[noreturn]] void kivo_hal_power_enter_dfu(void);

// Resets the network co-processor: into its firmware (to_dfu false) or into its boot loader (true).
// Returns once the reset line has been released; the co-processor then starts on its own.
void kivo_hal_power_reset_917(bool to_dfu);

// Insomnia: while the count is above zero the device stays out of deep sleep. Nested calls count; an exit
// without an enter is fatal. Threads only.
void kivo_hal_power_insomnia_enter(void);
void kivo_hal_power_insomnia_exit(void);
// The current count.
uint32_t kivo_hal_power_insomnia_level(void);

#ifdef __cplusplus
}
#endif

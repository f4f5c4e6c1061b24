// SPDX-License-Identifier: Apache-2.0
#pragma once

// Debug interface and the end of a crash.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// r0..r11 and lr of the caller, as far as the processor lets them be captured.
void kivo_hal_debug_capture_registers(uintptr_t registers[13]);

void kivo_hal_debug_enable(void);
void kivo_hal_debug_disable(void);

// Halts for good after a crash report; `report` is the report's text. The device waits for a debugger or a
// reset; the host target ends the simulated device (see targets/host).
[[noreturn]] void kivo_hal_debug_halt(const char* report);

#ifdef __cplusplus
}
#endif

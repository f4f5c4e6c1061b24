// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's plain output pins by name, for bring-up and diagnostics (the "gpio" debug command). The
// drivers that own these pins set them through their own interfaces; a write here overrides that until
// the driver writes again. Any thread.

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t kivo_hal_gpio_outputs_count(void);
// The name of output `index` (below the count; otherwise a crash).
const char* kivo_hal_gpio_outputs_name(size_t index);
// Drives the named pin high (true) or low (false); false when the board has no output of that name.
bool kivo_hal_gpio_outputs_write(const char* name, bool level);

#ifdef __cplusplus
}
#endif

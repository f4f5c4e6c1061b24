// SPDX-License-Identifier: Apache-2.0
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Resets the device; the backup registers keep their content.
[[noreturn]] void kivo_hal_power_reset(void);

#ifdef __cplusplus
}
#endif

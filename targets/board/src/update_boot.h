// SPDX-License-Identifier: Apache-2.0
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The update boot path: finds the update pointer file, loads and checks the updater stage and jumps to it.
// Returns when there is nothing valid to run; the caller then resets the device.
void platform_boot_to_update(void);

#ifdef __cplusplus
}
#endif

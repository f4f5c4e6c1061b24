// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device key: 32 secret bytes that belong to this one device and never leave it. It is kept in the
// microcontroller's internal storage, outside both card volumes, so that a copy of the card alone cannot
// reveal what was protected with it. It is made from random bytes the first time it is asked for and stays
// the same for the life of the device (a factory reset keeps it). Any thread; not from an interrupt.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_HAL_DEVICE_KEY_SIZE 32U

// Copies the key into `key` (KIVO_HAL_DEVICE_KEY_SIZE bytes). False when the internal storage cannot give
// or keep one; `key` is then left zero. A null `key` is a crash.
bool kivo_hal_device_key_read(uint8_t* key);

#ifdef __cplusplus
}
#endif

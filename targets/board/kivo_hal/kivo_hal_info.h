// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device information list: what the board knows about its hardware and the firmware it runs, as keys
// and texts. A key is made of parts (for example "u5", "hardware", "uid") that the reader joins with a
// separator of its choice ("u5_hardware_uid" with '_'). Any thread.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called once per entry, in the list's order; `last` is true for the final one. The texts live only for
// the call.
typedef void (*KivoHalInfoCallback)(const char* key, const char* value, bool last, void* context);

void kivo_hal_info_get(KivoHalInfoCallback callback, char separator, void* context);

#ifdef __cplusplus
}
#endif

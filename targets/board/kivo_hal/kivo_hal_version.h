// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

// The version of the firmware this board runs, as a Version from version.h.
const Version* kivo_hal_version_get_firmware_version(void);

#ifdef __cplusplus
}
#endif

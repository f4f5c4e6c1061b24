// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Seconds of the real-time clock (Unix time once the clock was set).
uint32_t kivo_hal_rtc_get_timestamp(void);

#ifdef __cplusplus
}
#endif

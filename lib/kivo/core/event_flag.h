// SPDX-License-Identifier: Apache-2.0
#pragma once

// Event flags: 24 bits; any value with a bit at or above bit 24 is a crash.
// In: any bit set; Out: not all 24 bits set.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoEventFlag KivoEventFlag;

KivoEventFlag* kivo_event_flag_alloc(void);
void kivo_event_flag_free(KivoEventFlag* flag);
// The flag word after setting. From an interrupt the setting is handed to the kernel timer thread and the
// result is `flags` (KivoFlagErrorResource when the hand-over failed).
uint32_t kivo_event_flag_set(KivoEventFlag* flag, uint32_t flags);
// The flag word before clearing.
uint32_t kivo_event_flag_clear(KivoEventFlag* flag, uint32_t flags);
uint32_t kivo_event_flag_get(KivoEventFlag* flag);
// options: KivoFlagWaitAny / KivoFlagWaitAll, KivoFlagNoClear. Not from interrupts.
uint32_t kivo_event_flag_wait(KivoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The firmware's main, entered from the reset code (on the host: the simulator's process entry, once the
// board models are set up). Never returns.
[[noreturn]] int firmware_main(void);
// Body of the Init thread: hardware bring-up, log routing, service start, then the thread reaper.
int32_t init_task(void* context);

#ifdef __cplusplus
}
#endif

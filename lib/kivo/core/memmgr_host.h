// SPDX-License-Identifier: Apache-2.0
#pragma once

// Host target only: forget the heap, so that the next allocation sets it up again from the board's region.
// Used when the simulated device is reset in-process (each test's device run). Only while no thread runs.
#ifdef __cplusplus
extern "C" {
#endif
void memmgr_reset(void);
#ifdef __cplusplus
}
#endif

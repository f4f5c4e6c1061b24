// SPDX-License-Identifier: Apache-2.0
#pragma once

// Start of the core runtime.

#ifdef __cplusplus
extern "C" {
#endif

// The reaper queue, logging (level Info, no handlers) and the record registry, in that order. Crashes in
// an interrupt, with interrupts masked or once the scheduler runs.
void kivo_init(void);
// Starts the kernel scheduler; same conditions as kivo_init.
void kivo_run(void);
// The thread reaper, for ever (the Init thread ends here).
void kivo_background(void);

#ifdef __cplusplus
}
#endif

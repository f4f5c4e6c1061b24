// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "core/base.h"
#include "core/kernel.h"

#include <kern/kern.h>

// The status of a wait that failed: it timed out, or there was nothing to take without waiting.
static inline KivoStatus kivo_wait_failed(uint32_t timeout) {
    return timeout != 0 ? KivoStatusErrorTimeout : KivoStatusErrorResource;
}

static inline uint32_t kivo_flag_wait_failed(uint32_t timeout) {
    return timeout != 0 ? KivoFlagErrorTimeout : KivoFlagErrorResource;
}

// An interrupt handler proper (not merely a thread with interrupts masked).
static inline bool kivo_in_interrupt_handler(void) {
    return kern::in_isr();
}

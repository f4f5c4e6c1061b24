// SPDX-License-Identifier: Apache-2.0
#pragma once

// Software timer: the callback runs in the kernel timer thread "TimersSrv" (priority 2, below every
// application thread), one timer after another. Not usable from interrupts.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoTimerTypeOnce = 0,
    KivoTimerTypePeriodic = 1,
} KivoTimerType;

typedef void (*KivoTimerCallback)(void* context);
typedef struct KivoTimer KivoTimer;

// Created dormant.
KivoTimer* kivo_timer_alloc(KivoTimerCallback callback, KivoTimerType type, void* context);
// After it returns the callback is neither running nor pending.
void kivo_timer_free(KivoTimer* timer);
// Sets the period and (re)starts from now; ticks 0xFFFFFFFF is a crash.
KivoStatus kivo_timer_start(KivoTimer* timer, uint32_t ticks);
KivoStatus kivo_timer_stop(KivoTimer* timer);
bool kivo_timer_is_running(KivoTimer* timer);
// Returns once every timer command queued before it has been processed.
void kivo_timer_flush(void);

#ifdef __cplusplus
}
#endif

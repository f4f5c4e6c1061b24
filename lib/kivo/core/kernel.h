// SPDX-License-Identifier: Apache-2.0
#pragma once

// Kernel functions: tick, delays and critical sections.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// True in an interrupt handler, or with interrupts masked while the scheduler runs.
bool kivo_kernel_is_irq_or_masked(void);
bool kivo_kernel_is_running(void);
// 1000: one tick is one millisecond.
uint32_t kivo_kernel_get_tick_frequency(void);
uint32_t kivo_ms_to_ticks(uint32_t milliseconds);
uint32_t kivo_get_tick(void);

// Threads only (not the kernel idle thread, not with interrupts masked); 0 only yields.
void kivo_delay_tick(uint32_t ticks);
// Waits ms + 1 ticks so that at least ms full milliseconds pass (the three largest values wait exactly ms);
// in an interrupt, with interrupts masked or before the scheduler runs it spins instead.
void kivo_delay_ms(uint32_t milliseconds);
void kivo_delay_us(uint32_t microseconds);

typedef struct {
    uint32_t isrm;       // saved interrupt mask
    bool from_isr;       // entered from an interrupt or with interrupts masked
    bool kernel_running; // entered with the scheduler running
} __KivoCriticalInfo;

// A short bracket that excludes interrupts and every other thread.
__KivoCriticalInfo __kivo_critical_enter(void);
void __kivo_critical_exit(__KivoCriticalInfo info);

#define KIVO_CRITICAL_ENTER() __KivoCriticalInfo __kivo_critical_info = __kivo_critical_enter()
#define KIVO_CRITICAL_EXIT() __kivo_critical_exit(__kivo_critical_info)

#ifdef __cplusplus
}
#endif

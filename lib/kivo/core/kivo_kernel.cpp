// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"

#include "core/check.h"

#include <kern/kern.h>

bool kivo_kernel_is_irq_or_masked(void) {
    return kern::in_isr() ||
           (kern::irq_masked() && kern::scheduler_state() != kern::SchedulerState::NotStarted);
}

bool kivo_kernel_is_running(void) {
    return kern::scheduler_state() != kern::SchedulerState::NotStarted;
}

uint32_t kivo_kernel_get_tick_frequency(void) {
    return 1000;
}

uint32_t kivo_ms_to_ticks(uint32_t milliseconds) {
    return milliseconds;
}

uint32_t kivo_get_tick(void) {
    return kern::tick_count();
}

void kivo_delay_tick(uint32_t ticks) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(kern::task_current() != kern::idle_task());
    if (ticks == 0) {
        kern::yield();
    } else {
        kern::delay(ticks);
    }
}

void kivo_delay_ms(uint32_t milliseconds) {
    if (kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) {
        if (milliseconds == 0) {
            kern::yield();
            return;
        }
        // One more tick, so that at least `milliseconds` whole ticks pass: the current one has begun already.
        const uint32_t ticks = milliseconds < 0xFFFFFFFDU ? milliseconds + 1 : milliseconds;
        kivo_delay_tick(ticks);
        return;
    }
    for (uint32_t i = 0; i < milliseconds; ++i) {
        kern::spin_us(1000);
    }
}

void kivo_delay_us(uint32_t microseconds) {
    kern::spin_us(microseconds);
}

__KivoCriticalInfo __kivo_critical_enter(void) {
    __KivoCriticalInfo info{};
    info.from_isr = kivo_kernel_is_irq_or_masked();
    info.kernel_running = kivo_kernel_is_running();
    // One lock stands for both forms on the host: masking interrupts excludes the other threads too.
    kern::enter_critical();
    return info;
}

void __kivo_critical_exit(__KivoCriticalInfo info) {
    (void)info;
    kern::exit_critical();
}

// SPDX-License-Identifier: Apache-2.0
#include "kivo.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/record.h"
#include "core/thread.h"

#include <kern/kern.h>

static void check_start_context() {
    kivo_check(!kivo_kernel_is_irq_or_masked() && !kern::irq_masked());
    kivo_check(kern::scheduler_state() == kern::SchedulerState::NotStarted);
}

// The kernel's own assertions end in the crash report like every other broken invariant.
static void kernel_assertion(const char*, const char*, int) {
    kivo_crash("FreeRTOS Assert");
}

void kivo_init(void) {
    check_start_context();
    kern::set_assert_handler(kernel_assertion);
    kivo_thread_init();
    kivo_log_init();
    kivo_record_init();
}

void kivo_run(void) {
    check_start_context();
    kern::start_scheduler();
}

void kivo_background(void) {
    kivo_thread_reaper_run();
}

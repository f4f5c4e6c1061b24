// SPDX-License-Identifier: Apache-2.0
#include "core/timer.h"

#include "core/check.h"
#include "core/event_flag.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

// The kernel timer is embedded, and kivo_timer_alloc registers the KivoTimer itself as the kernel
// timer's id, which is how timer_callback finds the user callback and context.
struct KivoTimer {
    kern::Timer container;
    KivoTimerCallback cb_func;
    void* cb_context;
};

static void timer_callback(kern::Timer* container) {
    auto* timer = static_cast<KivoTimer*>(container->id);
    timer->cb_func(timer->cb_context);
}

KivoTimer* kivo_timer_alloc(KivoTimerCallback callback, KivoTimerType type, void* context) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(callback);
    auto* timer = static_cast<KivoTimer*>(kivo_malloc(sizeof(KivoTimer)));
    // The last argument asks for auto-reload only for KivoTimerTypePeriodic; any other type gives
    // a one-shot timer.
    kern::timer_create(&timer->container, timer_callback, timer, type == KivoTimerTypePeriodic);
    timer->cb_func = callback;
    timer->cb_context = context;
    return timer;
}

void kivo_timer_free(KivoTimer* timer) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(timer);
    kivo_check(kern::timer_delete(&timer->container, KivoWaitForever));
    // The delete is only queued: wait until the timer thread is past it before the memory goes.
    kivo_timer_flush();
    kivo_free(timer);
}

KivoStatus kivo_timer_start(KivoTimer* timer, uint32_t ticks) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(timer);
    kivo_check(ticks != KivoWaitForever);
    // A start command that cannot be queued is returned as KivoStatusErrorResource, while stop and
    // free crash instead.
    return kern::timer_start(&timer->container, ticks, KivoWaitForever) ? KivoStatusOk
                                                                        : KivoStatusErrorResource;
}

KivoStatus kivo_timer_stop(KivoTimer* timer) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(timer);
    kivo_check(kern::timer_stop(&timer->container, KivoWaitForever));
    return KivoStatusOk;
}

bool kivo_timer_is_running(KivoTimer* timer) {
    kivo_check(timer);
    return kern::timer_is_active(&timer->container);
}

void kivo_timer_flush(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    KivoEventFlag* done = kivo_event_flag_alloc();
    // The call is queued behind earlier timer commands and runs in the timer thread, so it signals
    // only after they are processed.
    kivo_check(kern::timer_pend_call(
        [](void* flag, uint32_t) {
            // The flag is set with the scheduler suspended: the waiting caller runs above the
            // timer thread, so without this it could wake and free the flag while
            // kivo_event_flag_set is still using it.
            kern::suspend_all();
            kivo_event_flag_set(static_cast<KivoEventFlag*>(flag), 1);
            kern::resume_all();
        },
        done, 0, KivoWaitForever));
    kivo_event_flag_wait(done, 1, KivoFlagWaitAny, KivoWaitForever);
    kivo_event_flag_free(done);
}

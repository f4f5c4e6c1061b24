// SPDX-License-Identifier: Apache-2.0
#include "core/event_flag.h"

#include "core/check.h"
#include "core/event_loop_link_i.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

namespace {
constexpr uint32_t kInvalidBits = ~kern::kEventBitsMask;
}

struct KivoEventFlag {
    kern::EventGroup container;
    KivoEventLoopLink link;
};

KivoEventFlag* kivo_event_flag_alloc(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    auto* flag = static_cast<KivoEventFlag*>(kivo_malloc(sizeof(KivoEventFlag)));
    kern::event_group_create(&flag->container);
    return flag;
}

void kivo_event_flag_free(KivoEventFlag* flag) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(flag);
    KIVO_EVENT_LOOP_LINK_CHECK_UNSUBSCRIBED(flag->link);
    kern::event_group_delete(&flag->container);
    kivo_free(flag);
}

// The setting and the loop's notification are one critical section: a waiter woken by the bits (the owner
// of an API lock, typically) may free the flag as soon as it runs, and must not run before the flag is no
// longer touched here.
static uint32_t event_flag_set_and_notify(KivoEventFlag* flag, uint32_t flags) {
    KIVO_CRITICAL_ENTER();
    const uint32_t result = kern::event_group_set(&flag->container, flags);
    if (result & flags) {
        kivo_event_loop_link_notify(&flag->link, KivoEventLoopEventIn);
    }
    KIVO_CRITICAL_EXIT();
    return result;
}

uint32_t kivo_event_flag_set(KivoEventFlag* flag, uint32_t flags) {
    kivo_check(flag);
    kivo_check((flags & kInvalidBits) == 0);
    if (kivo_in_interrupt_handler()) {
        // The timer thread sets the bits later; a subscribed loop is told only once they are really set,
        // so that its level check sees them.
        const bool queued = kern::timer_pend_call(
            [](void* object, uint32_t bits) {
                (void)event_flag_set_and_notify(static_cast<KivoEventFlag*>(object), bits);
            },
            flag, flags, 0);
        return queued ? flags : KivoFlagErrorResource;
    }
    return event_flag_set_and_notify(flag, flags);
}

uint32_t kivo_event_flag_clear(KivoEventFlag* flag, uint32_t flags) {
    kivo_check(flag);
    kivo_check((flags & kInvalidBits) == 0);
    KIVO_CRITICAL_ENTER();
    const uint32_t before = kern::event_group_clear(&flag->container, flags);
    if (before & flags) {
        kivo_event_loop_link_notify(&flag->link, KivoEventLoopEventOut);
    }
    KIVO_CRITICAL_EXIT();
    return before;
}

uint32_t kivo_event_flag_get(KivoEventFlag* flag) {
    kivo_check(flag);
    return kern::event_group_get(&flag->container);
}

uint32_t kivo_event_flag_wait(KivoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout) {
    kivo_check(!kivo_in_interrupt_handler());
    kivo_check(flag);
    kivo_check((flags & kInvalidBits) == 0);
    bool satisfied = false;
    const uint32_t value = kern::event_group_wait(&flag->container, flags, (options & KivoFlagNoClear) == 0,
                                                  (options & KivoFlagWaitAll) != 0,
                                                  kivo_kernel_is_irq_or_masked() ? 0 : timeout, &satisfied);
    if (!satisfied) {
        return kivo_flag_wait_failed(timeout);
    }
    kivo_event_loop_link_notify(&flag->link, KivoEventLoopEventOut);
    return value;
}

static KivoEventLoopLink* event_flag_get_link(void* object) {
    return &static_cast<KivoEventFlag*>(object)->link;
}

static bool event_flag_get_level(void* object, KivoEventLoopEvent event) {
    const uint32_t bits = kivo_event_flag_get(static_cast<KivoEventFlag*>(object));
    if (event & KivoEventLoopEventIn) {
        return bits != 0;
    }
    return bits != kern::kEventBitsMask;
}

const KivoEventLoopContract kivo_event_flag_contract = {event_flag_get_link, event_flag_get_level};

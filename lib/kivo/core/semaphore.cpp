// SPDX-License-Identifier: Apache-2.0
#include "core/semaphore.h"

#include "core/check.h"
#include "core/event_loop_link_i.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

// Counting semaphore over a kernel semaphore with an event loop link in the same heap block.
// Acquire first tries a non-blocking take inside a critical section and only then, when allowed,
// blocks. Every successful take notifies Out, because a unit of space opened, and every successful
// release notifies In. The contract at the end gives an event loop the link and a level check, and
// free requires the link to be unsubscribed.
struct KivoSemaphore {
    kern::Semaphore container;
    KivoEventLoopLink link;
};

KivoSemaphore* kivo_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(max_count >= 1 && initial_count <= max_count);
    auto* semaphore = static_cast<KivoSemaphore*>(kivo_malloc(sizeof(KivoSemaphore)));
    kern::semaphore_create(&semaphore->container, max_count, initial_count);
    return semaphore;
}

void kivo_semaphore_free(KivoSemaphore* semaphore) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(semaphore);
    KIVO_EVENT_LOOP_LINK_CHECK_UNSUBSCRIBED(semaphore->link);
    kern::semaphore_delete(&semaphore->container);
    kivo_free(semaphore);
}

// A successful change and the loop's notification are one critical section, so that a thread woken by the
// change cannot free the semaphore while it is still being touched here.
static bool take_and_notify(KivoSemaphore* semaphore) {
    KIVO_CRITICAL_ENTER();
    const bool taken = kern::semaphore_take(&semaphore->container, 0);
    if (taken) {
        kivo_event_loop_link_notify(&semaphore->link, KivoEventLoopEventOut);
    }
    KIVO_CRITICAL_EXIT();
    return taken;
}

KivoStatus kivo_semaphore_acquire(KivoSemaphore* semaphore, uint32_t timeout) {
    kivo_check(semaphore);
    // Only a real interrupt handler is rejected for a non-zero timeout; with interrupts merely
    // masked the call continues and cannot wait below.
    if (kivo_in_interrupt_handler() && timeout != 0) {
        return KivoStatusErrorParameter;
    }
    if (take_and_notify(semaphore)) {
        return KivoStatusOk;
    }
    // Here the non-blocking take failed, so a zero timeout or a context that cannot block ends
    // with ErrorResource instead of waiting.
    if (timeout == 0 || kivo_kernel_is_irq_or_masked()) {
        return KivoStatusErrorResource;
    }
    if (!kern::semaphore_take(&semaphore->container, timeout)) {
        return kivo_wait_failed(timeout);
    }
    kivo_event_loop_link_notify(&semaphore->link, KivoEventLoopEventOut);
    return KivoStatusOk;
}

KivoStatus kivo_semaphore_release(KivoSemaphore* semaphore) {
    kivo_check(semaphore);
    KIVO_CRITICAL_ENTER();
    const bool given = kern::semaphore_give(&semaphore->container);
    if (given) {
        kivo_event_loop_link_notify(&semaphore->link, KivoEventLoopEventIn);
    }
    KIVO_CRITICAL_EXIT();
    return given ? KivoStatusOk : KivoStatusErrorResource;
}

uint32_t kivo_semaphore_get_count(KivoSemaphore* semaphore) {
    kivo_check(semaphore);
    return kern::semaphore_count(&semaphore->container);
}

uint32_t kivo_semaphore_get_space(KivoSemaphore* semaphore) {
    kivo_check(semaphore);
    // Space is the unused part of the maximum: a maximum of 3 with a count of 1 gives 2.
    return semaphore->container.max - kern::semaphore_count(&semaphore->container);
}

static KivoEventLoopLink* semaphore_get_link(void* object) {
    return &static_cast<KivoSemaphore*>(object)->link;
}

static bool semaphore_get_level(void* object, KivoEventLoopEvent event) {
    auto* semaphore = static_cast<KivoSemaphore*>(object);
    // In asks whether a take would succeed, anything else whether a release would.
    if (event & KivoEventLoopEventIn) {
        return kivo_semaphore_get_count(semaphore) > 0;
    }
    return kivo_semaphore_get_space(semaphore) > 0;
}

const KivoEventLoopContract kivo_semaphore_contract = {semaphore_get_link, semaphore_get_level};

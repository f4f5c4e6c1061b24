// SPDX-License-Identifier: Apache-2.0
#include "core/mutex.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

// Heap-allocated wrapper around a kernel mutex, normal or recursive, whose acquire and release
// refuse to run inside an interrupt handler and report failure as a status, while owner lookup has
// no such check.
struct KivoMutex {
    kern::Mutex container;
};

KivoMutex* kivo_mutex_alloc(KivoMutexType type) {
    kivo_check(!kivo_in_interrupt_handler());
    kivo_check(type == KivoMutexTypeNormal || type == KivoMutexTypeRecursive);
    auto* mutex = static_cast<KivoMutex*>(kivo_malloc(sizeof(KivoMutex)));
    kern::mutex_create(&mutex->container, type == KivoMutexTypeRecursive);
    return mutex;
}

void kivo_mutex_free(KivoMutex* mutex) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(mutex);
    kern::mutex_delete(&mutex->container);
    kivo_free(mutex);
}

KivoStatus kivo_mutex_acquire(KivoMutex* mutex, uint32_t timeout) {
    kivo_check(mutex);
    if (kivo_in_interrupt_handler()) {
        return KivoStatusErrorISR;
    }
    // With interrupts masked the take cannot block, so it is tried once; on failure
    // kivo_wait_failed picks the status from the timeout the caller asked for.
    if (!kern::mutex_take(&mutex->container, kivo_kernel_is_irq_or_masked() ? 0 : timeout)) {
        return kivo_wait_failed(timeout);
    }
    return KivoStatusOk;
}

KivoStatus kivo_mutex_release(KivoMutex* mutex) {
    kivo_check(mutex);
    if (kivo_in_interrupt_handler()) {
        return KivoStatusErrorISR;
    }
    return kern::mutex_give(&mutex->container) ? KivoStatusOk : KivoStatusErrorResource;
}

KivoThreadId kivo_mutex_get_owner(KivoMutex* mutex) {
    kivo_check(mutex);
    return kern::mutex_holder(&mutex->container);
}

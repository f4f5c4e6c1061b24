// SPDX-License-Identifier: Apache-2.0
#include "net/net_thread.h"

#include "core/check.h"
#include "core/thread.h"

namespace {

// Thread-local slot holding each thread's completion semaphore; net_thread_init fills it,
// net_thread_deinit empties it, and net_tcpip_call reads it.
constexpr uint32_t kSemaphoreSlot = 0;

struct Call {
    NetTcpipCallbackFn fn;
    void* context;
    KivoSemaphore* done;
};

// Runs wherever net_tcpip_callback dispatches it: calls the user function, then releases the
// caller's semaphore so the waiting net_tcpip_call can return.
void run_call(void* context) {
    auto* call = static_cast<Call*>(context);
    call->fn(call->context);
    kivo_semaphore_release(call->done);
}

} // namespace

extern "C" {

void net_thread_init(void) {
    kivo_check(net_thread_semaphore() == nullptr, "network thread initialised twice");
    kivo_thread_local_storage_pointer_set(kSemaphoreSlot, kivo_semaphore_alloc(1, 0));
}

void net_thread_deinit(void) {
    KivoSemaphore* semaphore = net_thread_semaphore();
    kivo_check(semaphore != nullptr, "network thread not initialised");
    kivo_thread_local_storage_pointer_set(kSemaphoreSlot, nullptr);
    kivo_semaphore_free(semaphore);
}

KivoSemaphore* net_thread_semaphore(void) {
    return static_cast<KivoSemaphore*>(kivo_thread_local_storage_pointer_get(kSemaphoreSlot));
}

NetErr net_tcpip_call(NetTcpipCallbackFn fn, void* context) {
    kivo_check(fn != nullptr);
    KivoSemaphore* semaphore = net_thread_semaphore();
    kivo_check(semaphore != nullptr, "network_init_current_thread not called");
    // call lives on this stack frame; the frame stays alive because the acquire below does not
    // return until run_call has released the semaphore.
    Call call{fn, context, semaphore};
    const NetErr result = net_tcpip_callback(run_call, &call);
    // When queuing fails, the error is returned at once, without waiting on the semaphore.
    if (result != NetErrOk) {
        return result;
    }
    kivo_check(kivo_semaphore_acquire(semaphore, KivoWaitForever) == KivoStatusOk);
    return NetErrOk;
}

} // extern "C"

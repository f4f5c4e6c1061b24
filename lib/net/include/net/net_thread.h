// SPDX-License-Identifier: Apache-2.0
#pragma once

// The per-thread semaphore of a thread that uses the network: a call handed to the network stack's thread
// signals it when done. Kept in the thread's local storage slot 0. The network service's
// network_init_current_thread / network_deinit_current_thread are these calls.

#include "core/semaphore.h"

#include <net_tcp.h>

#ifdef __cplusplus
extern "C" {
#endif

// Gives the calling thread its semaphore (once; a second call is a crash).
void net_thread_init(void);
// Takes it back (a thread without one is a crash).
void net_thread_deinit(void);
// The calling thread's semaphore; null when it has none.
KivoSemaphore* net_thread_semaphore(void);

// Runs fn(context) on the network stack's thread and waits until it has run, on the calling thread's
// semaphore (a thread without one is a crash). NetErrIf when the stack is not running (fn did not run).
NetErr net_tcpip_call(NetTcpipCallbackFn fn, void* context);

#ifdef __cplusplus
}
#endif

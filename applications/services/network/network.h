// SPDX-License-Identifier: Apache-2.0
#pragma once

// The network stack as the rest of the firmware meets it: the record "network" exists once the stack's
// thread runs (every user of connections opens it first), and each thread that uses connections gives
// itself the per-thread semaphore of the socket layer.

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_NETWORK "network"

// The record's object; it carries nothing, its existence is the message.
typedef struct Network Network;

// Gives the calling thread its socket-layer semaphore (kept in the thread's local storage). Once per
// thread, before its first use of the network; a second call is a crash.
void network_init_current_thread(void);
// Takes it back; a thread that has none is a crash.
void network_deinit_current_thread(void);

#ifdef __cplusplus
}
#endif

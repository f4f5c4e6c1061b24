// SPDX-License-Identifier: Apache-2.0
#pragma once

// Message queue of fixed-size messages, copied in and out. An event loop can wait on it (In: a message
// waiting; Out: a free slot). From an interrupt every timeout must be 0.

#include "core/base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivoMessageQueue KivoMessageQueue;

// Both non-zero; not from interrupts.
KivoMessageQueue* kivo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
// Crashes while an event loop subscribes it.
void kivo_message_queue_free(KivoMessageQueue* queue);
// Null msg: KivoStatusErrorParameter. Full: ErrorTimeout after a non-zero timeout, ErrorResource for 0.
KivoStatus kivo_message_queue_put(KivoMessageQueue* queue, const void* msg, uint32_t timeout);
KivoStatus kivo_message_queue_get(KivoMessageQueue* queue, void* msg, uint32_t timeout);
uint32_t kivo_message_queue_get_count(KivoMessageQueue* queue);
uint32_t kivo_message_queue_get_space(KivoMessageQueue* queue);
uint32_t kivo_message_queue_get_capacity(KivoMessageQueue* queue);
uint32_t kivo_message_queue_get_message_size(KivoMessageQueue* queue);

#ifdef __cplusplus
}
#endif

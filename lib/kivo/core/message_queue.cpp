// SPDX-License-Identifier: Apache-2.0
#include "core/message_queue.h"

#include "core/check.h"
#include "core/event_loop_link_i.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

// Fixed-size message queue built on a kernel queue whose storage sits in the same heap block, so
// alloc and free are one kivo_malloc and one kivo_free. Put and get share one transfer routine: a
// non-blocking attempt inside a critical section, then, only when the timeout allows it, a
// blocking attempt. Each successful move notifies the embedded event loop link, In after a put and
// Out after a get. The contract at the end lets an event loop find that link and poll the current
// level, and the queue must be unsubscribed before it is freed.
struct KivoMessageQueue {
    kern::Queue container;
    KivoEventLoopLink link;
    uint8_t data[]; // msg_count * msg_size bytes, in the same block
};

KivoMessageQueue* kivo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(msg_count > 0 && msg_size > 0);
    // The product is taken in size_t, not uint32_t; for example 4 messages of 8 bytes add 32 bytes
    // of storage after the header.
    const size_t bytes = sizeof(KivoMessageQueue) + static_cast<size_t>(msg_count) * msg_size;
    auto* queue = static_cast<KivoMessageQueue*>(kivo_malloc(bytes));
    // The block is used at once because kivo_malloc crashes rather than return null; the kernel
    // queue keeps its messages in the trailing data array.
    kern::queue_create(&queue->container, queue->data, msg_count, msg_size);
    return queue;
}

void kivo_message_queue_free(KivoMessageQueue* queue) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(queue);
    KIVO_EVENT_LOOP_LINK_CHECK_UNSUBSCRIBED(queue->link);
    kern::queue_delete(&queue->container);
    kivo_free(queue);
}

// One message in or out; `done` tells a subscribed loop which direction became ready. A transfer that needs
// no wait happens together with the loop's notification in one critical section, so that a thread woken by
// it cannot free the queue while it is still being touched here.
template <typename Transfer>
static KivoStatus transfer(KivoMessageQueue* queue, bool has_msg, uint32_t timeout, Transfer&& move_message,
                           KivoEventLoopEvent done) {
    kivo_check(queue);
    if (!has_msg) {
        return KivoStatusErrorParameter;
    }
    // Inside an interrupt or with interrupts masked nothing may block, so only a zero timeout is
    // accepted there and the attempt below is the only one.
    const bool may_wait = !kivo_kernel_is_irq_or_masked();
    if (!may_wait && timeout != 0) {
        return KivoStatusErrorParameter;
    }
    bool moved;
    {
        KIVO_CRITICAL_ENTER();
        moved = move_message(0);
        if (moved) {
            kivo_event_loop_link_notify(&queue->link, done);
        }
        KIVO_CRITICAL_EXIT();
    }
    if (moved) {
        return KivoStatusOk;
    }
    if (timeout == 0) {
        return KivoStatusErrorResource;
    }
    // The blocking attempt runs outside the critical section, so its notification is sent
    // separately afterwards.
    if (!move_message(timeout)) {
        return kivo_wait_failed(timeout);
    }
    kivo_event_loop_link_notify(&queue->link, done);
    return KivoStatusOk;
}

KivoStatus kivo_message_queue_put(KivoMessageQueue* queue, const void* msg, uint32_t timeout) {
    return transfer(
        queue, msg != nullptr, timeout,
        [&](uint32_t wait) { return kern::queue_send(&queue->container, msg, wait); }, KivoEventLoopEventIn);
}

KivoStatus kivo_message_queue_get(KivoMessageQueue* queue, void* msg, uint32_t timeout) {
    return transfer(
        queue, msg != nullptr, timeout,
        [&](uint32_t wait) { return kern::queue_receive(&queue->container, msg, wait); },
        KivoEventLoopEventOut);
}

uint32_t kivo_message_queue_get_count(KivoMessageQueue* queue) {
    kivo_check(queue);
    return kern::queue_count(&queue->container);
}

uint32_t kivo_message_queue_get_space(KivoMessageQueue* queue) {
    kivo_check(queue);
    return kern::queue_spaces(&queue->container);
}

uint32_t kivo_message_queue_get_capacity(KivoMessageQueue* queue) {
    kivo_check(queue);
    return queue->container.length;
}

uint32_t kivo_message_queue_get_message_size(KivoMessageQueue* queue) {
    kivo_check(queue);
    return queue->container.item_size;
}

static KivoEventLoopLink* message_queue_get_link(void* object) {
    return &static_cast<KivoMessageQueue*>(object)->link;
}

static bool message_queue_get_level(void* object, KivoEventLoopEvent event) {
    auto* queue = static_cast<KivoMessageQueue*>(object);
    // Any event with the In bit asks whether a message is waiting; every other event asks whether
    // a slot is free.
    if (event & KivoEventLoopEventIn) {
        return kivo_message_queue_get_count(queue) > 0;
    }
    return kivo_message_queue_get_space(queue) > 0;
}

const KivoEventLoopContract kivo_message_queue_contract = {message_queue_get_link, message_queue_get_level};

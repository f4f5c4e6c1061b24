// SPDX-License-Identifier: Apache-2.0
#include "core/stream_buffer.h"

#include "core/check.h"
#include "core/event_loop_link_i.h"
#include "core/memmgr.h"
#include "core/wait_i.h"

// Byte stream over a kernel stream buffer, with its storage and an event loop link in the same
// heap block. Send and receive never wait when called with interrupts masked, forcing the timeout
// to 0. A send notifies In only once the buffered bytes reach the trigger level, while any receive
// that takes bytes notifies Out. The contract at the end lets an event loop find the link and poll
// for any byte or any free space.
struct KivoStreamBuffer {
    kern::StreamBuffer container;
    KivoEventLoopLink link;
    uint8_t data[]; // size + 1 bytes: the kernel keeps one byte free
};

KivoStreamBuffer* kivo_stream_buffer_alloc(size_t size, size_t trigger_level) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(size > 0);
    // One byte more than asked for, because the kernel keeps one byte free: size 16 gives 17 bytes
    // of storage and 16 usable.
    auto* buffer = static_cast<KivoStreamBuffer*>(kivo_malloc(sizeof(KivoStreamBuffer) + size + 1));
    kern::stream_create(&buffer->container, buffer->data, size + 1, trigger_level);
    return buffer;
}

void kivo_stream_buffer_free(KivoStreamBuffer* buffer) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(buffer);
    KIVO_EVENT_LOOP_LINK_CHECK_UNSUBSCRIBED(buffer->link);
    kern::stream_delete(&buffer->container);
    kivo_free(buffer);
}

size_t kivo_stream_buffer_send(KivoStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout) {
    kivo_check(buffer);
    if (kivo_kernel_is_irq_or_masked()) {
        timeout = 0;
    }
    const size_t sent = kern::stream_send(&buffer->container, data, length, timeout);
    // Readers care about the trigger level, not each byte.
    if (sent > 0 && kern::stream_available(&buffer->container) >= buffer->container.trigger) {
        kivo_event_loop_link_notify(&buffer->link, KivoEventLoopEventIn);
    }
    return sent;
}

size_t kivo_stream_buffer_receive(KivoStreamBuffer* buffer, void* data, size_t length, uint32_t timeout) {
    kivo_check(buffer);
    if (kivo_kernel_is_irq_or_masked()) {
        timeout = 0;
    }
    const size_t received = kern::stream_receive(&buffer->container, data, length, timeout);
    if (received > 0) {
        kivo_event_loop_link_notify(&buffer->link, KivoEventLoopEventOut);
    }
    return received;
}

size_t kivo_stream_buffer_bytes_available(KivoStreamBuffer* buffer) {
    kivo_check(buffer);
    return kern::stream_available(&buffer->container);
}

size_t kivo_stream_buffer_spaces_available(KivoStreamBuffer* buffer) {
    kivo_check(buffer);
    return kern::stream_space(&buffer->container);
}

static KivoEventLoopLink* stream_buffer_get_link(void* object) {
    return &static_cast<KivoStreamBuffer*>(object)->link;
}

static bool stream_buffer_get_level(void* object, KivoEventLoopEvent event) {
    auto* buffer = static_cast<KivoStreamBuffer*>(object);
    // The level check ignores the trigger level: one byte is enough for In.
    if (event & KivoEventLoopEventIn) {
        return kivo_stream_buffer_bytes_available(buffer) > 0;
    }
    return kivo_stream_buffer_spaces_available(buffer) > 0;
}

const KivoEventLoopContract kivo_stream_buffer_contract = {stream_buffer_get_link, stream_buffer_get_level};

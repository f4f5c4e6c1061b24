// SPDX-License-Identifier: Apache-2.0
// Serial control: the thread that owns the serial ports. Requests reach it through its queue.

#include "core/api_lock.h"
#include "core/check.h"
#include "core/log.h"
#include "core/message_queue.h"
#include "core/thread.h"
#include "kivo_hal_serial.h"
#include "serial_port.h"

namespace {

constexpr uint32_t kStackSize = 768;

enum class RequestType : uint8_t { SetLogging };

// The caller allocates the lock already locked, and the thread unlocks it once the request is
// done; that is how the caller waits for completion.
struct Request {
    RequestType type;
    KivoHalSerialId port;
    uint32_t baud;
    KivoApiLock lock;
};

// Set by kivo_hal_serial_control_init, which must run before any request is sent.
KivoMessageQueue* s_queue = nullptr;

void log_to_debug_port(const uint8_t* data, size_t size, void*) {
    host::debug_serial_port().transmit(data, size);
}

int32_t serial_control_thread(void*) {
    for (;;) {
        Request request{};
        kivo_check(kivo_message_queue_get(s_queue, &request, KivoWaitForever) == KivoStatusOk);
        switch (request.type) {
        case RequestType::SetLogging:
            // Only the debug port has a console model so far.
            kivo_check(request.port == KivoHalSerialIdUsart6);
            host::debug_serial_port().configure(request.baud);
            kivo_log_add_handler({log_to_debug_port, nullptr});
            break;
        }
        // Unlocked only after configuring and adding the handler, so the caller's wait ends with
        // logging already in place.
        kivo_api_lock_unlock(request.lock);
    }
}

} // namespace

void kivo_hal_serial_control_init(void) {
    // Up to four requests can be pending.
    s_queue = kivo_message_queue_alloc(4, sizeof(Request));
    KivoThread* thread =
        kivo_thread_alloc_service("SerialControlDriver", kStackSize, serial_control_thread, nullptr);
    kivo_thread_set_priority(thread, KivoThreadPriorityHighest);
    kivo_thread_start(thread);
}

void kivo_hal_serial_control_set_logging_config(KivoHalSerialId port, uint32_t baud) {
    Request request{RequestType::SetLogging, port, baud, kivo_api_lock_alloc_locked()};
    kivo_check(kivo_message_queue_put(s_queue, &request, KivoWaitForever) == KivoStatusOk);
    // Blocks until the control thread has handled the request, then frees the lock.
    kivo_api_lock_wait_unlock_and_free(request.lock);
}

// SPDX-License-Identifier: Apache-2.0
#include "core/api_lock.h"
#include "core/message_queue.h"
#include "core/semaphore.h"

#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

using host_test::run_device;

namespace {

enum class Kind : uint8_t { ApiLock, Semaphore, Stop };

struct Request {
    Kind kind;
    void* object;
};

// A service that answers each request by unlocking its lock or releasing its semaphore.
void serve(KivoMessageQueue* queue) {
    for (;;) {
        Request request{};
        kivo_message_queue_get(queue, &request, KivoWaitForever);
        switch (request.kind) {
        case Kind::ApiLock:
            kivo_api_lock_unlock(static_cast<KivoApiLock>(request.object));
            break;
        case Kind::Semaphore:
            kivo_semaphore_release(static_cast<KivoSemaphore*>(request.object));
            break;
        case Kind::Stop:
            return;
        }
    }
}

} // namespace

// GIVEN a service that answers synchronous requests
// WHEN each caller frees its lock the moment it is woken
// THEN the service never touches the freed lock (AddressSanitizer reports it if it does)
TEST(KivoApiLock, CallerFreesItsLockAsSoonAsItIsWoken) {
    run_device([] {
        KivoMessageQueue* queue = kivo_message_queue_alloc(1, sizeof(Request));
        device_fixture::HelperThread service("service", [queue] { serve(queue); });
        for (int i = 0; i < 1000; ++i) {
            KivoApiLock lock = kivo_api_lock_alloc_locked();
            Request request{Kind::ApiLock, lock};
            kivo_message_queue_put(queue, &request, KivoWaitForever);
            kivo_api_lock_wait_unlock_and_free(lock);

            KivoSemaphore* done = kivo_semaphore_alloc(1, 0);
            request = {Kind::Semaphore, done};
            kivo_message_queue_put(queue, &request, KivoWaitForever);
            EXPECT_EQ(kivo_semaphore_acquire(done, KivoWaitForever), KivoStatusOk);
            kivo_semaphore_free(done);
        }
        Request stop{Kind::Stop, nullptr};
        kivo_message_queue_put(queue, &stop, KivoWaitForever);
        service.join();
        kivo_message_queue_free(queue);
    });
}

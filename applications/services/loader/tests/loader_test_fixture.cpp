// SPDX-License-Identifier: Apache-2.0
#include "loader_test_fixture.h"

#include "applications_entries.h"

#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/message_queue.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <gtest/gtest.h>

namespace loader_test {
namespace {

// Stack size for the loader service thread, in the unit kivo_thread_alloc_service takes.
constexpr uint32_t kLoaderStack = 2048;
// At most this many events wait in the queue for the test to read them. Further ones are dropped,
// because on_event does not wait.
constexpr uint32_t kEventQueueLength = 8;

} // namespace

// The queue exists before the subscription, so on_event never sees it missing.
Events::Events(Loader* loader) : m_loader(loader) {
    m_queue = kivo_message_queue_alloc(kEventQueueLength, sizeof(LoaderEvent));
    m_subscription = kivo_pubsub_subscribe(loader_get_pubsub(loader), on_event, this);
}

// The subscription ends before the queue is freed, so no event is delivered into freed memory.
Events::~Events() {
    kivo_pubsub_unsubscribe(loader_get_pubsub(m_loader), m_subscription);
    kivo_message_queue_free(m_queue);
}

// The hub passes a LoaderEvent. The queue copies sizeof(LoaderEvent) bytes of it, and no pointer
// into the message is kept.
void Events::on_event(const void* message, void* context) {
    auto* self = static_cast<Events*>(context);
    // A full queue would lose an event: the test then sees a missing one.
    (void)kivo_message_queue_put(self->m_queue, message, 0);
}

// On a timeout it returns false and leaves `*type` as it was.
bool Events::next(LoaderEventType* type, uint32_t ticks) {
    LoaderEvent event = {};
    if (kivo_message_queue_get(m_queue, &event, ticks) != KivoStatusOk) {
        return false;
    }
    *type = event.type;
    return true;
}

bool Events::next_is(LoaderEventType type, uint32_t ticks) {
    LoaderEventType got = LoaderEventTypeApplicationBeforeLoad;
    return next(&got, ticks) && got == type;
}

void run_with_loader(const std::function<void(Loader* loader, Events& events)>& body,
                     const host_test::DeviceOptions& options) {
    host_test::run_device(
        [&] {
            // Started the way the service table starts it: thread name "LoaderSrv", application id
            // "loader".
            KivoThread* thread = kivo_thread_alloc_service("LoaderSrv", kLoaderStack, loader_srv, nullptr);
            kivo_thread_set_appid(thread, "loader");
            kivo_thread_start(thread);
            // Events subscribes only after this point, so anything the loader published earlier is
            // not recorded.
            auto* loader = static_cast<Loader*>(kivo_record_open(RECORD_LOADER));
            {
                // The scope ends the subscription before the record is closed.
                Events events(loader);
                body(loader, events);
            }
            kivo_record_close(RECORD_LOADER);
        },
        options);
}

::testing::AssertionResult start_app(Loader* loader, Events& events, const char* name) {
    KivoString* error = kivo_string_alloc();
    const LoaderStatus status = loader_start(loader, name, nullptr, error);
    const std::string text = kivo_string_get_cstr(error);
    kivo_string_free(error);
    // Both the Ok status and the exact "App started" text are required.
    if (status != LoaderStatusOk || text != "App started") {
        return ::testing::AssertionFailure()
               << "start " << name << ": status " << int(status) << " '" << text << "'";
    }
    // BeforeLoad must be the very next event. Another event, or none within the default wait,
    // fails the start.
    if (!events.next_is(LoaderEventTypeApplicationBeforeLoad)) {
        return ::testing::AssertionFailure() << "start " << name << ": no BeforeLoad event";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult stop_app(Loader* loader, Events& events) {
    LoaderStatus status = loader_stop(loader);
    if (status == LoaderStatusErrorNoSignalHandler) {
        // An application that has only just started may not have installed its signal callback yet: like
        // the desktop, wait 100 ms and try once more.
        kivo_delay_ms(100);
        status = loader_stop(loader);
    }
    if (status != LoaderStatusOk) {
        return ::testing::AssertionFailure() << "stop: status " << int(status);
    }
    // Stopped must be the next event in the queue.
    if (!events.next_is(LoaderEventTypeApplicationStopped)) {
        return ::testing::AssertionFailure() << "stop: no Stopped event";
    }
    return ::testing::AssertionSuccess();
}

} // namespace loader_test

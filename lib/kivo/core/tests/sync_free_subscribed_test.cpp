// SPDX-License-Identifier: Apache-2.0
// Freeing a waitable object while an event loop still subscribes it is a crash, whichever direction the
// subscription is for.

#include "core/event_flag.h"
#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/semaphore.h"
#include "core/stream_buffer.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using host_test::run_device;

namespace {

// No-op callback; these tests never need the subscribed object to fire.
void ignore(void*, void*) {}

// Each case allocates one kind of waitable object and subscribes it to the given loop for the
// given direction. It then frees the object while the subscription is still in place.
struct Case {
    const char* name;
    void (*subscribe_and_free)(KivoEventLoop* loop, KivoEventLoopEvent event);
};

const Case kCases[] = {
    {"message queue",
     [](KivoEventLoop* loop, KivoEventLoopEvent event) {
         KivoMessageQueue* queue = kivo_message_queue_alloc(1, 4);
         kivo_event_loop_subscribe_message_queue(loop, queue, event, ignore, nullptr);
         kivo_message_queue_free(queue);
     }},
    {"stream buffer",
     [](KivoEventLoop* loop, KivoEventLoopEvent event) {
         KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(8, 1);
         kivo_event_loop_subscribe_stream_buffer(loop, buffer, event, ignore, nullptr);
         kivo_stream_buffer_free(buffer);
     }},
    {"semaphore",
     [](KivoEventLoop* loop, KivoEventLoopEvent event) {
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 0);
         kivo_event_loop_subscribe_semaphore(loop, semaphore, event, ignore, nullptr);
         kivo_semaphore_free(semaphore);
     }},
    {"event flag",
     [](KivoEventLoop* loop, KivoEventLoopEvent event) {
         KivoEventFlag* flag = kivo_event_flag_alloc();
         kivo_event_loop_subscribe_event_flag(loop, flag, event, ignore, nullptr);
         kivo_event_flag_free(flag);
     }},
};

} // namespace

// Four object kinds times the In and Out directions make eight crash tests. Each runs in its own
// child with a freshly allocated loop, and every one must crash with the still-subscribed message.
TEST(KivoSyncObjectDeathTest, FreeWhileSubscribed_Crashes) {
    for (const Case& c : kCases) {
        for (KivoEventLoopEvent event : {KivoEventLoopEventIn, KivoEventLoopEventOut}) {
            // The trace labels each failure with the object kind and direction.
            SCOPED_TRACE(testing::Message() << c.name << (event == KivoEventLoopEventIn ? " In" : " Out"));
            EXPECT_EXIT(run_device([&] { c.subscribe_and_free(kivo_event_loop_alloc(), event); }),
                        testing::ExitedWithCode(host::kCrashExitStatus),
                        "\\[CRASH\\]\\[test\\] object still subscribed by an event loop");
        }
    }
}

// Unsubscribing first lets the free return normally. `freed` is set only if both frees returned
// without crashing.
TEST(KivoSyncObject, FreeAfterUnsubscribe_IsAllowed) {
    bool freed = false;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoMessageQueue* queue = kivo_message_queue_alloc(1, 4);
        kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, ignore, nullptr);
        kivo_event_loop_unsubscribe(loop, queue);
        kivo_message_queue_free(queue);
        kivo_event_loop_free(loop);
        freed = true;
    });
    EXPECT_TRUE(freed);
}

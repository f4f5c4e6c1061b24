// SPDX-License-Identifier: Apache-2.0
#include "core/event_flag.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/message_queue.h"
#include "core/semaphore.h"
#include "core/stream_buffer.h"
#include "core/timer.h"

#include "event_loop_fixture.h"
#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host_test::run_device;
using loop_test::on_event;
using loop_test::stop_after;
using loop_test::timer_alloc;
using loop_test::Trace;
using Entries = std::vector<std::string>;

// The message is put before the subscription exists, yet the level is seen on the first turn, at
// tick 0.
TEST(KivoEventLoopSubscribe, QueueAlreadyHoldingMessage_CalledOnFirstTurn) {
    Trace trace;
    int received = 0;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoMessageQueue* queue = kivo_message_queue_alloc(4, sizeof(int));
        const int message = 7;
        kivo_message_queue_put(queue, &message, 0);
        auto on_in = [&](void* object) {
            kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &received, 0);
            trace.add("in");
        };
        kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, on_event(on_in), &on_in);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        // Unsubscribes before the queue is freed, because freeing an object that a loop still
        // holds crashes.
        kivo_event_loop_unsubscribe(loop, queue);
        kivo_event_loop_timer_free(guard);
        kivo_message_queue_free(queue);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"in@0"}));
    EXPECT_EQ(received, 7);
}

TEST(KivoEventLoopSubscribe, LevelCallbackReadingOneOfThree_CalledOnThreeTurnsWithTimerBetween) {
    // GIVEN three messages waiting; the first call starts a timer that is due at once
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoMessageQueue* queue = kivo_message_queue_alloc(4, sizeof(int));
        // A timeout of 0 never blocks; the queue holds 4, so all three messages fit.
        for (int i = 1; i <= 3; ++i) {
            kivo_message_queue_put(queue, &i, 0);
        }
        auto on_timer = [&] { trace.add("timer"); };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        auto on_in = [&](void* object) {
            int message = 0;
            kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &message, 0);
            trace.add("msg" + std::to_string(message));
            // Only the first message starts the timer. With a timeout of 0 it is due in the same
            // turn, so it fires before the second message is read.
            if (message == 1) {
                kivo_event_loop_timer_start(timer, 0);
            }
        };
        kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, on_event(on_in), &on_in);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        kivo_event_loop_unsubscribe(loop, queue);
        kivo_event_loop_timer_free(timer);
        kivo_event_loop_timer_free(guard);
        kivo_message_queue_free(queue);
        kivo_event_loop_free(loop);
    });
    // One item callback per turn: the timer fires at the end of the first turn, before the second message.
    EXPECT_EQ(trace.entries(), Entries({"msg1@0", "timer@0", "msg2@0", "msg3@0"}));
}

// With FlagEdge, the two sends made before the run form one burst and give one call that sees 2
// bytes. The send at tick 10 gives one more call, which sees 3 bytes.
TEST(KivoEventLoopSubscribe, EdgeOnStreamBuffer_OneCallbackPerBurstOfSends) {
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(16, 1);
        // Nothing is read: a level subscription would be called on every turn.
        auto on_in = [&](void* object) {
            trace.add("edge" + std::to_string(kivo_stream_buffer_bytes_available(
                                   static_cast<KivoStreamBuffer*>(object))));
            // At five entries the stop ends a run that a level subscription would otherwise keep
            // calling.
            if (trace.entries().size() == 5) {
                kivo_event_loop_stop(loop); // called as a level: do not spin for ever
            }
        };
        kivo_event_loop_subscribe_stream_buffer(
            loop, buffer, static_cast<KivoEventLoopEvent>(KivoEventLoopEventIn | KivoEventLoopEventFlagEdge),
            on_event(on_in), &on_in);
        const char byte = 'x';
        // Both sends happen before the loop runs, so the loop sees them as one change.
        kivo_stream_buffer_send(buffer, &byte, 1, 0);
        kivo_stream_buffer_send(buffer, &byte, 1, 0);
        auto send_one = [&] { kivo_stream_buffer_send(buffer, &byte, 1, 0); };
        KivoEventLoopTimer* sender = timer_alloc(loop, KivoEventLoopTimerTypeOnce, send_one);
        kivo_event_loop_timer_start(sender, 10);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        kivo_event_loop_unsubscribe(loop, buffer);
        kivo_event_loop_timer_free(sender);
        kivo_event_loop_timer_free(guard);
        kivo_stream_buffer_free(buffer);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"edge2@0", "edge3@10"}));
}

// The callback unsubscribes and frees its own queue while one message is still in it. The loop
// must not call it again and must give back all the memory of the item.
TEST(KivoEventLoopSubscribe, CallbackUnsubscribingAndFreeingItsQueue_LoopGoesOnWithoutLeak) {
    // GIVEN two messages, so that the level would still hold after the callback had the queue been kept
    int calls = 0;
    bool guard_fired = false;
    size_t heap_before = 0, heap_after = 0;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_guard = [&] {
            guard_fired = true;
            kivo_event_loop_stop(loop);
        };
        KivoEventLoopTimer* guard = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_guard);
        kivo_event_loop_timer_start(guard, 10);
        // Measured after the guard was allocated, so only the queue and its subscription count in
        // the comparison.
        heap_before = memmgr_get_free_heap();
        KivoMessageQueue* queue = kivo_message_queue_alloc(4, sizeof(int));
        for (int i = 0; i < 2; ++i) {
            kivo_message_queue_put(queue, &i, 0);
        }
        auto on_in = [&](void* object) {
            ++calls;
            int message = 0;
            auto* q = static_cast<KivoMessageQueue*>(object);
            kivo_message_queue_get(q, &message, 0);
            // Unsubscribing comes first: the queue may be freed only once no loop holds it.
            kivo_event_loop_unsubscribe(loop, q);
            kivo_message_queue_free(q);
        };
        kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, on_event(on_in), &on_in);
        kivo_event_loop_run(loop);
        heap_after = memmgr_get_free_heap();
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(guard_fired);
    EXPECT_EQ(heap_after, heap_before) << "the item must be freed once its callback has returned";
}

TEST(KivoEventLoopSubscribe, CallbackUnsubscribingAnotherWaitingObject_ThatObjectNeverCalled) {
    Trace trace;
    size_t heap_before = 0, heap_after = 0;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        // Allocated before heap_before, so the guard is left out of the comparison.
        KivoEventLoopTimer* guard = stop_after(loop, 10);
        heap_before = memmgr_get_free_heap();
        KivoSemaphore* first = kivo_semaphore_alloc(1, 1);
        KivoSemaphore* second = kivo_semaphore_alloc(1, 1);
        auto on_first = [&](void* object) {
            trace.add("first");
            kivo_semaphore_acquire(static_cast<KivoSemaphore*>(object), 0);
            // second is already ready and waiting behind first; unsubscribing it here removes it
            // before its turn.
            kivo_event_loop_unsubscribe(loop, second);
        };
        auto on_second = [&](void*) { trace.add("second"); };
        // Both are ready, so both wait in subscription order.
        kivo_event_loop_subscribe_semaphore(loop, first, KivoEventLoopEventIn, on_event(on_first), &on_first);
        kivo_event_loop_subscribe_semaphore(loop, second, KivoEventLoopEventIn, on_event(on_second),
                                            &on_second);
        kivo_event_loop_run(loop);
        // Only first needs this, because on_first already unsubscribed second.
        kivo_event_loop_unsubscribe(loop, first);
        kivo_semaphore_free(first);
        kivo_semaphore_free(second);
        heap_after = memmgr_get_free_heap();
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"first@0"}));
    EXPECT_EQ(heap_after, heap_before);
}

// With FlagOnce the item is unsubscribed before its callback runs, so is_subscribed is already
// false inside it. Neither the semaphore staying readable nor the release at tick 10 brings a
// second call.
TEST(KivoEventLoopSubscribe, FlagOnce_UnsubscribedBeforeItsOnlyCall) {
    // GIVEN a semaphore that stays readable: the callback does not take it
    int calls = 0;
    bool subscribed_in_callback = true;
    size_t heap_before = 0, heap_after = 0;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        // The second argument 1 makes the semaphore readable from the start, and the callback
        // never takes it.
        KivoSemaphore* semaphore = kivo_semaphore_alloc(3, 1);
        auto release = [&] { kivo_semaphore_release(semaphore); };
        KivoEventLoopTimer* releaser = timer_alloc(loop, KivoEventLoopTimerTypeOnce, release);
        // The release at tick 10 would make a still-subscribed item ready again.
        kivo_event_loop_timer_start(releaser, 10);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        heap_before = memmgr_get_free_heap();
        auto on_in = [&](void* object) {
            subscribed_in_callback = kivo_event_loop_is_subscribed(loop, object);
            if (++calls == 5) {
                kivo_event_loop_stop(loop); // still subscribed: do not spin for ever
            }
        };
        kivo_event_loop_subscribe_semaphore(
            loop, semaphore,
            static_cast<KivoEventLoopEvent>(KivoEventLoopEventIn | KivoEventLoopEventFlagOnce),
            on_event(on_in), &on_in);
        kivo_event_loop_run(loop);
        heap_after = memmgr_get_free_heap();
        kivo_event_loop_timer_free(releaser);
        kivo_event_loop_timer_free(guard);
        // Freeing crashes while a loop still holds the object's link.
        kivo_semaphore_free(semaphore);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(subscribed_in_callback);
    // Equal heap shows the loop freed the once item by itself.
    EXPECT_EQ(heap_after, heap_before);
}

TEST(KivoEventLoopSubscribe, EventFlagSetFromInterrupt_OneCallbackThatSeesTheBit) {
    // GIVEN the kernel timer thread, which sets the bits on behalf of an interrupt, held busy for a while:
    // a loop told before the bits are set would look at the level too early and never be told again
    std::vector<uint32_t> seen;
    uint32_t called_at = 0;
    run_device([&] {
        // This callback runs on the kernel timer thread and blocks it for 50 ticks.
        KivoTimer* hold = kivo_timer_alloc([](void*) { kivo_delay_tick(50); }, KivoTimerTypeOnce, nullptr);
        kivo_timer_start(hold, 1);
        // After two ticks the hold callback, due at tick 1, is already blocking. The set from the
        // interrupt below therefore cannot land before about tick 1 + 50 = 51.
        kivo_delay_tick(2);
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoEventFlag* flag = kivo_event_flag_alloc();
        auto on_in = [&](void* object) {
            auto* f = static_cast<KivoEventFlag*>(object);
            seen.push_back(kivo_event_flag_get(f));
            called_at = kivo_get_tick();
            // Clearing the bit drops the level, so the callback is not called a second time.
            kivo_event_flag_clear(f, 0x1);
        };
        kivo_event_loop_subscribe_event_flag(loop, flag, KivoEventLoopEventIn, on_event(on_in), &on_in);
        KivoEventLoopTimer* guard = stop_after(loop, 200);
        // Inside the interrupt the set already returns 0x1, yet the loop must wait until the timer
        // thread has really applied it.
        device_fixture::run_as_interrupt([&] { EXPECT_EQ(kivo_event_flag_set(flag, 0x1), 0x1u); });
        kivo_event_loop_run(loop);
        kivo_event_loop_unsubscribe(loop, flag);
        kivo_event_loop_timer_free(guard);
        kivo_event_flag_free(flag);
        kivo_event_loop_free(loop);
        kivo_timer_free(hold);
    });
    EXPECT_EQ(seen, std::vector<uint32_t>({0x1}));
    // 51 is the tick 1 at which the hold callback started plus its 50-tick delay.
    EXPECT_GE(called_at, 51u);
}

// ---------------------------------------------------------------------------------------------------------
// Every kind of object in both directions: not ready at first, made ready by another thread at tick 10,
// made not ready again by the callback.

namespace {

// An object toggled between "full" (readable, not writable) and "empty" (writable, not readable).
struct ObjectKind {
    const char* name;
    void* (*alloc)(); // empty
    // true makes the object full and false makes it empty; the tests pass `in` or `!in` to make it
    // ready or not ready.
    void (*fill)(void* object, bool full);
    // Takes the object as void* so that one table can hold every kind; subscribe_as casts it back.
    void (*subscribe)(KivoEventLoop* loop, void* object, KivoEventLoopEvent event,
                      KivoEventLoopEventCallback callback, void* context);
    void (*free)(void* object);
};

// Adapts a typed subscribe function to the void* signature of ObjectKind::subscribe.
template <typename T,
          void (*Subscribe)(KivoEventLoop*, T*, KivoEventLoopEvent, KivoEventLoopEventCallback, void*)>
void subscribe_as(KivoEventLoop* loop, void* object, KivoEventLoopEvent event,
                  KivoEventLoopEventCallback callback, void* context) {
    Subscribe(loop, static_cast<T*>(object), event, callback, context);
}

template <typename T, void (*Free)(T*)>
void free_as(void* object) {
    Free(static_cast<T*>(object));
}

// Lets gtest print a parameter by its kind name.
void PrintTo(const ObjectKind& kind, std::ostream* out) {
    *out << kind.name;
}

const int kMessage = 1;
const char kByte = 'b';

// The queue has room for one message, so a single put makes it full and a single get makes it
// empty. Both results are dropped.
void queue_fill(void* object, bool full) {
    int message = 0;
    auto* queue = static_cast<KivoMessageQueue*>(object);
    (void)(full ? kivo_message_queue_put(queue, &kMessage, 0) : kivo_message_queue_get(queue, &message, 0));
}

// The buffer is allocated with size 1, so one byte switches it between full and empty.
void stream_fill(void* object, bool full) {
    char byte = 0;
    auto* buffer = static_cast<KivoStreamBuffer*>(object);
    (void)(full ? kivo_stream_buffer_send(buffer, &kByte, 1, 0)
                : kivo_stream_buffer_receive(buffer, &byte, 1, 0));
}

void semaphore_fill(void* object, bool full) {
    auto* semaphore = static_cast<KivoSemaphore*>(object);
    (void)(full ? kivo_semaphore_release(semaphore) : kivo_semaphore_acquire(semaphore, 0));
}

// 0xFFFFFF covers all 24 usable bits.
void flag_fill(void* object, bool full) {
    auto* flag = static_cast<KivoEventFlag*>(object);
    (void)(full ? kivo_event_flag_set(flag, 0xFFFFFF) : kivo_event_flag_clear(flag, 0xFFFFFF));
}

// Every kind is allocated with capacity 1, so a single fill call switches it between its two
// states.
const ObjectKind kKinds[] = {
    {"Queue", [] { return static_cast<void*>(kivo_message_queue_alloc(1, sizeof(int))); }, queue_fill,
     subscribe_as<KivoMessageQueue, kivo_event_loop_subscribe_message_queue>,
     free_as<KivoMessageQueue, kivo_message_queue_free>},
    {"StreamBuffer", [] { return static_cast<void*>(kivo_stream_buffer_alloc(1, 1)); }, stream_fill,
     subscribe_as<KivoStreamBuffer, kivo_event_loop_subscribe_stream_buffer>,
     free_as<KivoStreamBuffer, kivo_stream_buffer_free>},
    {"Semaphore", [] { return static_cast<void*>(kivo_semaphore_alloc(1, 0)); }, semaphore_fill,
     subscribe_as<KivoSemaphore, kivo_event_loop_subscribe_semaphore>,
     free_as<KivoSemaphore, kivo_semaphore_free>},
    {"EventFlag", [] { return static_cast<void*>(kivo_event_flag_alloc()); }, flag_fill,
     subscribe_as<KivoEventFlag, kivo_event_loop_subscribe_event_flag>,
     free_as<KivoEventFlag, kivo_event_flag_free>},
};

class KivoEventLoopObjects : public testing::TestWithParam<std::tuple<ObjectKind, KivoEventLoopEvent>> {};

} // namespace

// For In the object starts empty, and for Out it starts full. Another thread makes it ready at
// tick 10, and the callback at once makes it not ready again, so exactly one call at tick 10 is
// expected.
TEST_P(KivoEventLoopObjects, LevelSubscription_CalledOnceWhenAnotherThreadMakesItReady) {
    const auto [kind, direction] = GetParam();
    const bool in = direction == KivoEventLoopEventIn;
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        void* object = kind.alloc();
        if (!in) {
            kind.fill(object, true);
        }
        int calls = 0;
        auto on_ready = [&](void* o) {
            trace.add("ready");
            // For In this empties the object and for Out it fills it, which ends the readiness
            // that caused the call.
            kind.fill(o, !in);
            if (++calls == 5) {
                kivo_event_loop_stop(loop); // broken level: do not spin for ever
            }
        };
        kind.subscribe(loop, object, direction, on_event(on_ready), &on_ready);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        device_fixture::HelperThread other("other", [&] {
            kivo_delay_tick(10);
            kind.fill(object, in);
        });
        kivo_event_loop_run(loop);
        // Joins the helper before the object is unsubscribed and freed, since the helper uses it.
        other.join();
        kivo_event_loop_unsubscribe(loop, object);
        kivo_event_loop_timer_free(guard);
        kind.free(object);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"ready@10"}));
}

// Four kinds in two directions give eight cases, named like "QueueIn" or "SemaphoreOut".
INSTANTIATE_TEST_SUITE_P(
    , KivoEventLoopObjects,
    testing::Combine(testing::ValuesIn(kKinds), testing::Values(KivoEventLoopEventIn, KivoEventLoopEventOut)),
    [](const testing::TestParamInfo<std::tuple<ObjectKind, KivoEventLoopEvent>>& param_info) {
        return std::string(std::get<0>(param_info.param).name) +
               (std::get<1>(param_info.param) == KivoEventLoopEventIn ? "In" : "Out");
    });

// ---------------------------------------------------------------------------------------------------------
// Misuse

namespace {

void ignore(void*, void*) {}

const device_fixture::MisuseCase kMisuseCases[] = {
    {"SameObjectTwice",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoMessageQueue* queue = kivo_message_queue_alloc(1, 1);
         kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, ignore, nullptr);
         // Subscribing the same queue twice to one loop crashes, even in the other direction.
         kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventOut, ignore, nullptr);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"SecondLoopSameDirection",
     [] {
         KivoEventLoop* first = kivo_event_loop_alloc();
         KivoEventLoop* second = kivo_event_loop_alloc();
         KivoMessageQueue* queue = kivo_message_queue_alloc(1, 1);
         kivo_event_loop_subscribe_message_queue(first, queue, KivoEventLoopEventIn, ignore, nullptr);
         // The queue is already subscribed for In in first, so subscribing it for In in second
         // crashes.
         kivo_event_loop_subscribe_message_queue(second, queue, KivoEventLoopEventIn, ignore, nullptr);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"NoDirection",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 0);
         // FlagEdge alone gives neither In nor Out, and the check fails.
         kivo_event_loop_subscribe_semaphore(loop, semaphore, KivoEventLoopEventFlagEdge, ignore, nullptr);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"UnsubscribeUnknownObject",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 0);
         kivo_event_loop_unsubscribe(loop, semaphore);
     },
     "\\[CRASH\\]\\[test\\] object not subscribed"},
    {"UnsubscribeFromOtherLoop",
     [] {
         KivoEventLoop* first = kivo_event_loop_alloc();
         KivoEventLoop* second = kivo_event_loop_alloc();
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 0);
         kivo_event_loop_subscribe_semaphore(first, semaphore, KivoEventLoopEventIn, ignore, nullptr);
         // The semaphore is subscribed to first, so unsubscribing it through second reports it as
         // not subscribed.
         kivo_event_loop_unsubscribe(second, semaphore);
     },
     "\\[CRASH\\]\\[test\\] object not subscribed"},
    {"SubscribeFromForeignThread",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 0);
         // The subscribe comes from a thread other than the one that allocated the loop, so the
         // crash names "other".
         device_fixture::HelperThread other("other", [&] {
             kivo_event_loop_subscribe_semaphore(loop, semaphore, KivoEventLoopEventIn, ignore, nullptr);
         });
     },
     "\\[CRASH\\]\\[other\\] kivo_check failed"},
};

} // namespace

// Expands to one parameterised death test per entry of kMisuseCases.
DEVICE_MISUSE_TESTS(KivoEventLoopSubscribeDeathTest, kMisuseCases);

// SPDX-License-Identifier: Apache-2.0
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kernel.h"

#include "event_loop_fixture.h"
#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host_test::run_device;
using loop_test::on_custom;
using loop_test::pend;
using loop_test::stop_after;
using loop_test::timer_alloc;
using loop_test::Trace;
using Entries = std::vector<std::string>;

// Bit 0x1 is set from a thread and 0x4 from an interrupt on another thread, both before any
// callback exists. The loop ORs them together and delivers them in a single call with 0x5.
TEST(KivoEventLoopCustom, EventsFromTwoContextsBeforeTheLoopWakes_OneCallbackWithBoth) {
    // GIVEN no callback yet: the bits wait for one
    std::vector<uint32_t> delivered;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        device_fixture::HelperThread one("one", [&] { kivo_event_loop_set_custom_event(loop, 0x1); });
        device_fixture::HelperThread four("four", [&] {
            device_fixture::run_as_interrupt([&] { kivo_event_loop_set_custom_event(loop, 0x4); });
        });
        // Joining both helpers guarantees that both sets happened before the callback is installed
        // and the loop runs.
        one.join();
        four.join();
        auto on_events = [&](uint32_t events) { delivered.push_back(events); };
        kivo_event_loop_set_custom_event_callback(loop, on_custom(on_events), &on_events);
        // Nothing else ends this run, so the guard stops it at tick 10.
        KivoEventLoopTimer* guard = stop_after(loop, 10);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(delivered, std::vector<uint32_t>({0x5}));
}

TEST(KivoEventLoopCustom, EventsPostedWithoutCallback_DeliveredWhenCallbackIsSet) {
    // GIVEN a running loop without a custom callback that gets 0x2 at tick 5; the callback comes at 10
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_events = [&](uint32_t events) { trace.add("custom" + std::to_string(events)); };
        auto post = [&] { kivo_event_loop_set_custom_event(loop, 0x2); };
        auto set_callback = [&] {
            kivo_event_loop_set_custom_event_callback(loop, on_custom(on_events), &on_events);
        };
        KivoEventLoopTimer* poster = timer_alloc(loop, KivoEventLoopTimerTypeOnce, post);
        KivoEventLoopTimer* setter = timer_alloc(loop, KivoEventLoopTimerTypeOnce, set_callback);
        // 0x2 is posted at tick 5 while there is no callback, and the callback is installed at
        // tick 10. The expected single "custom2@10" shows that the posted bits were kept until
        // then.
        kivo_event_loop_timer_start(poster, 5);
        kivo_event_loop_timer_start(setter, 10);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(poster);
        kivo_event_loop_timer_free(setter);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"custom2@10"}));
}

TEST(KivoEventLoopDeferred, Calls_RunInOrderAfterTheCallerIncludingCallsQueuedByThemInOnePass) {
    // GIVEN a timer due at once: it fires at the end of the first turn, after that turn's deferred calls
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_timer = [&] {
            trace.add("timer");
            kivo_event_loop_stop(loop);
        };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        // A timeout of 0 makes the timer due on the first turn, and its callback stops the loop.
        kivo_event_loop_timer_start(timer, 0);
        auto b = [&] { trace.add("b"); };
        auto a = [&] {
            trace.add("a");
            // b is queued while a is running, so it runs after c, which was already queued, but
            // still in the same pass and before the timer.
            pend(loop, b);
            trace.add("a returns");
        };
        auto c = [&] { trace.add("c"); };
        pend(loop, a);
        pend(loop, c);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(timer);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"a@0", "a returns@0", "c@0", "b@0", "timer@0"}));
}

// SPDX-License-Identifier: Apache-2.0
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kernel.h"
#include "core/memmgr.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include "event_loop_fixture.h"
#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using host_test::run_device;
using loop_test::on_custom;
using loop_test::on_event;
using loop_test::pend;
using loop_test::stop_after;
using loop_test::timer_alloc;
using loop_test::Trace;
using Entries = std::vector<std::string>;

TEST(KivoEventLoopStop, FromAnotherThreadDuringCallback_RunEndsAfterItAndKeepsItsRequestsForTheNextRun) {
    // GIVEN a callback that, after the stop has arrived, starts a timer, sets a custom event, makes a
    // subscribed semaphore ready and queues a deferred call
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        // stopped is released by the stopper only after its stop call, so work goes on only once
        // the stop has arrived.
        KivoSemaphore* stopped = kivo_semaphore_alloc(1, 0);
        KivoSemaphore* ready = kivo_semaphore_alloc(1, 0);
        auto on_ready = [&](void* object) {
            trace.add("ready");
            // Taking the semaphore back drops the level, so the level subscription is called only
            // once.
            kivo_semaphore_acquire(static_cast<KivoSemaphore*>(object), 0);
        };
        kivo_event_loop_subscribe_semaphore(loop, ready, KivoEventLoopEventIn, on_event(on_ready), &on_ready);
        auto on_events = [&](uint32_t events) { trace.add("custom" + std::to_string(events)); };
        kivo_event_loop_set_custom_event_callback(loop, on_custom(on_events), &on_events);
        auto on_timer = [&] {
            trace.add("timer");
            kivo_event_loop_stop(loop);
        };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        auto later = [&] { trace.add("later"); };
        // The optional lets the stopper thread be created inside the callback but outlive it;
        // reset at the end joins it.
        std::optional<device_fixture::HelperThread> stopper;
        auto work = [&] {
            trace.add("work");
            stopper.emplace("stopper", [&] {
                kivo_event_loop_stop(loop);
                kivo_semaphore_release(stopped);
            });
            kivo_semaphore_acquire(stopped, KivoWaitForever);
            // Everything requested from here on arrives after the stop. The first run still
            // returns right after work, and the second run handles the timer, the custom bits, the
            // ready semaphore and the deferred call.
            kivo_event_loop_timer_start(timer, 0);
            kivo_event_loop_set_custom_event(loop, 0x2);
            kivo_semaphore_release(ready);
            pend(loop, later);
            trace.add("work returns");
        };
        KivoEventLoopTimer* worker = timer_alloc(loop, KivoEventLoopTimerTypeOnce, work);
        kivo_event_loop_timer_start(worker, 0);
        kivo_event_loop_run(loop);
        trace.add("run returned");
        // The guard is only a fallback: the timer started by work stops the second run at tick 0.
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        stopper.reset();
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_timer_free(worker);
        // Unsubscribes before the semaphore is freed, since freeing an object that a loop still
        // holds crashes.
        kivo_event_loop_unsubscribe(loop, ready);
        kivo_event_loop_timer_free(timer);
        kivo_semaphore_free(ready);
        kivo_semaphore_free(stopped);
        kivo_event_loop_free(loop);
    });
    // Order in the second run: the ready item, the deferred call, the custom bits, then the timer,
    // which stops the run.
    EXPECT_EQ(trace.entries(), Entries({"work@0", "work returns@0", "run returned@0", "ready@0", "later@0",
                                        "custom2@0", "timer@0"}));
}

// The loop runs on a thread that has no signal callback of its own. The expected answers show how
// its handler responds: AboutToExit is refused, Exit is accepted and ends the run, and after the
// loop is freed Exit is refused again.
TEST(KivoEventLoopSignal, ExitSignalToThreadWithoutSignalCallback_StopsItsLoop) {
    bool about_to_exit_answer = true, exit_answer = false, answer_after_free = true;
    bool loop_returned = false;
    run_device([&] {
        KivoSemaphore* running = kivo_semaphore_alloc(1, 0);
        KivoSemaphore* freed = kivo_semaphore_alloc(1, 0);
        KivoSemaphore* finish = kivo_semaphore_alloc(1, 0);
        device_fixture::HelperThread app("app", [&] {
            KivoEventLoop* loop = kivo_event_loop_alloc();
            auto tell_running = [&] { kivo_semaphore_release(running); };
            // The deferred call runs on the first turn, so running is released only once the loop
            // is actually running.
            pend(loop, tell_running);
            kivo_event_loop_run(loop);
            loop_returned = true;
            kivo_event_loop_free(loop);
            kivo_semaphore_release(freed);
            // The app thread waits on finish, so it is still alive when the third signal is sent
            // after its loop was freed.
            kivo_semaphore_acquire(finish, KivoWaitForever);
        });
        kivo_semaphore_acquire(running, KivoWaitForever);
        about_to_exit_answer = kivo_thread_signal(app.thread(), KivoSignalAboutToExit, nullptr);
        exit_answer = kivo_thread_signal(app.thread(), KivoSignalExit, nullptr);
        kivo_semaphore_acquire(freed, KivoWaitForever);
        // Freeing the loop takes its handler away again.
        answer_after_free = kivo_thread_signal(app.thread(), KivoSignalExit, nullptr);
        kivo_semaphore_release(finish);
        app.join();
        kivo_semaphore_free(running);
        kivo_semaphore_free(freed);
        kivo_semaphore_free(finish);
    });
    EXPECT_FALSE(about_to_exit_answer);
    EXPECT_TRUE(exit_answer);
    EXPECT_TRUE(loop_returned);
    EXPECT_FALSE(answer_after_free);
}

// The thread installs its own signal callback before the loop exists. Exit at tick 10 goes to that
// callback, which answers true, and the loop does not stop; it runs until the guard fires at 100.
TEST(KivoEventLoopSignal, ThreadWithOwnSignalCallback_KeepsItAndTheLoopRuns) {
    std::vector<uint32_t> own_signals;
    uint32_t stopped_at = 0;
    bool answer = false;
    run_device([&] {
        KivoThread* self = kivo_thread_get_current();
        kivo_thread_set_signal_callback(
            self,
            [](uint32_t signal, void*, void* context) {
                static_cast<std::vector<uint32_t>*>(context)->push_back(signal);
                return true;
            },
            &own_signals);
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto signal_exit = [&] { answer = kivo_thread_signal(self, KivoSignalExit, nullptr); };
        KivoEventLoopTimer* signaller = timer_alloc(loop, KivoEventLoopTimerTypeOnce, signal_exit);
        kivo_event_loop_timer_start(signaller, 10);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        stopped_at = kivo_get_tick();
        kivo_event_loop_timer_free(signaller);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
        // This signal is recorded as well, so the callback is still in place after the loop was
        // freed.
        kivo_thread_signal(self, KivoSignalAboutToExit, nullptr);
        // Removes the callback before run_device returns, because its context points at this
        // test's local vector.
        kivo_thread_set_signal_callback(self, nullptr, nullptr);
    });
    EXPECT_TRUE(answer);
    EXPECT_EQ(own_signals, std::vector<uint32_t>({KivoSignalExit, KivoSignalAboutToExit}));
    EXPECT_EQ(stopped_at, 100u);
}

TEST(KivoEventLoopFree, WithUnprocessedEvents_DropsDeferredCallsLogsTheBitsAndFreesEverything) {
    bool deferred_ran = false;
    size_t heap_before = 0, heap_after = 0;
    std::string log;
    host_test::DeviceOptions options;
    // Debug level, so that the line about unprocessed events shows up in the device log searched
    // below.
    options.log_level = KivoLogLevelDebug;
    run_device(
        [&] {
            heap_before = memmgr_get_free_heap();
            KivoEventLoop* loop = kivo_event_loop_alloc();
            auto deferred = [&] { deferred_ran = true; };
            pend(loop, deferred);
            // Stopping before the run makes it return without running the queued call. The free
            // then drops that call, logs the bits still pending and gives back all the heap it
            // took.
            kivo_event_loop_stop(loop);
            kivo_event_loop_run(loop);
            kivo_event_loop_free(loop);
            heap_after = memmgr_get_free_heap();
        },
        options);
    EXPECT_FALSE(deferred_ran);
    EXPECT_EQ(heap_after, heap_before);
    EXPECT_NE(host_test::device_log().find("[KivoEventLoop] \033[0mSome events were not processed: 0x8"),
              std::string::npos)
        << host_test::device_log();
}

// ---------------------------------------------------------------------------------------------------------
// Misuse

namespace {

void nothing(void*) {}
void ignore(void*, void*) {}

// Each case crashes. The expected pattern names the crashing context: "test" for the test thread
// and "other" for the helper thread's name.
const device_fixture::MisuseCase kMisuseCases[] = {
    {"FreeRunningLoop",
     [] {
         // static, so the captureless lambda can reach the loop. Freeing the loop from a callback
         // of its own running turn crashes.
         static KivoEventLoop* loop = kivo_event_loop_alloc();
         kivo_event_loop_pend_callback(
             loop, [](void*) { kivo_event_loop_free(loop); }, nullptr);
         kivo_event_loop_run(loop);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"FreeWithActiveTimer",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoEventLoopTimer* timer =
             kivo_event_loop_timer_alloc(loop, nothing, KivoEventLoopTimerTypeOnce, nullptr);
         kivo_event_loop_timer_start(timer, 10);
         kivo_event_loop_free(loop);
     },
     "\\[CRASH\\]\\[test\\] event loop freed with active timers"},
    {"FreeWithWaitingItem",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         // The second argument 1 makes the semaphore ready at once, so its item is waiting when
         // the loop is freed.
         KivoSemaphore* semaphore = kivo_semaphore_alloc(1, 1);
         kivo_event_loop_subscribe_semaphore(loop, semaphore, KivoEventLoopEventIn, ignore, nullptr);
         kivo_event_loop_free(loop);
     },
     "\\[CRASH\\]\\[test\\] event loop freed with waiting items"},
    {"FreeFromForeignThread",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         // A thread other than the one that allocated the loop frees it. The HelperThread
         // destructor joins, so the crash happens inside "other".
         device_fixture::HelperThread other("other", [&] { kivo_event_loop_free(loop); });
     },
     "\\[CRASH\\]\\[other\\] kivo_check failed"},
    {"RunFromForeignThread",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         device_fixture::HelperThread other("other", [&] { kivo_event_loop_run(loop); });
     },
     "\\[CRASH\\]\\[other\\] kivo_check failed"},
    {"PendFromForeignThread",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         device_fixture::HelperThread other("other",
                                            [&] { kivo_event_loop_pend_callback(loop, nothing, nullptr); });
     },
     "\\[CRASH\\]\\[other\\] kivo_check failed"},
};

} // namespace

// Expands to one parameterised death test per entry of kMisuseCases.
DEVICE_MISUSE_TESTS(KivoEventLoopLifecycleDeathTest, kMisuseCases);

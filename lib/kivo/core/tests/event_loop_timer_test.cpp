// SPDX-License-Identifier: Apache-2.0
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kernel.h"

#include "event_loop_fixture.h"
#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using host_test::run_device;
using loop_test::on_call;
using loop_test::on_custom;
using loop_test::pend;
using loop_test::stop_after;
using loop_test::timer_alloc;
using loop_test::Trace;
using Entries = std::vector<std::string>;

namespace {

// Marks the end of a turn in the trace: a callback that sets a custom event makes the next turn log
// "turn" before anything else of that turn runs, since custom events are delivered before timers fire.
class TurnMarker {
  public:
    // The loop keeps the address of m_callback, so a TurnMarker must stay where it is and outlive
    // kivo_event_loop_run; copying or moving it after construction would leave the loop with a
    // stale pointer.
    TurnMarker(KivoEventLoop* loop, Trace& trace) : m_loop(loop), m_trace(trace) {
        kivo_event_loop_set_custom_event_callback(loop, on_custom(m_callback), &m_callback);
    }
    void mark() { kivo_event_loop_set_custom_event(m_loop, 0x1); }

  private:
    KivoEventLoop* m_loop;
    Trace& m_trace;
    // The lambda captures this and reads m_trace through it. Being a default member initializer,
    // it is built before the constructor body registers its address.
    std::function<void(uint32_t)> m_callback = [this](uint32_t) { m_trace.add("turn"); };
};

// One timer of an ordering case: the name logged when it fires, and the interval in ticks handed
// to kivo_event_loop_timer_start.
struct TimerStart {
    const char* name;
    uint32_t interval;
};

// Expected entries read name@tick, with a "turn" entry after each fire because every callback
// marks the turn.
struct OrderCase {
    const char* name;
    std::vector<TimerStart> starts; // in start order, all in one turn
    Entries fired;
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class KivoEventLoopTimerOrder : public testing::TestWithParam<OrderCase> {};

} // namespace

// Each timer is started once, before the loop runs, so every deadline is fixed in the same turn
// and only interval and start order can decide the firing order.
TEST_P(KivoEventLoopTimerOrder, OneShotTimersStartedInOneTurn_FireSoonestFirstTiesInStartOrder) {
    const OrderCase& order = GetParam();
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        TurnMarker marker(loop, trace);
        const size_t count = order.starts.size();
        // Sized once and never grown, so each callback keeps one address for the whole run while
        // its timer refers to it.
        std::vector<std::function<void()>> callbacks(count);
        std::vector<KivoEventLoopTimer*> timers(count);
        // Allocated in reverse, so that neither allocation order nor addresses give the start order.
        for (size_t i = count; i-- > 0;) {
            // i is captured by value because the loop variable keeps changing; order, trace and
            // marker are captured by reference and outlive the run.
            callbacks[i] = [&, i] {
                trace.add(order.starts[i].name);
                marker.mark();
            };
            timers[i] = timer_alloc(loop, KivoEventLoopTimerTypeOnce, callbacks[i]);
        }
        // Starting in list order, not allocation order, is what the tie rule is checked against.
        // In "Mixed", b and d are both due at 10, and b was started first, so b@10 comes before
        // d@10.
        for (size_t i = 0; i < count; ++i) {
            kivo_event_loop_timer_start(timers[i], order.starts[i].interval);
        }
        // Guard timer that ends the run well after the longest interval of any case, so a missing
        // fire shows up as a short trace rather than a hang.
        KivoEventLoopTimer* guard = stop_after(loop, 1000);
        kivo_event_loop_run(loop);
        for (KivoEventLoopTimer* timer : timers) {
            kivo_event_loop_timer_free(timer);
        }
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), order.fired);
}

INSTANTIATE_TEST_SUITE_P(
    , KivoEventLoopTimerOrder,
    testing::Values(
        // At most one timer fires per turn: the second of two due together fires on the next turn.
        OrderCase{"SameInterval", {{"a", 10}, {"b", 10}}, {"a@10", "turn@10", "b@10", "turn@10"}},
        OrderCase{"ShorterStartedLater", {{"a", 20}, {"b", 10}}, {"b@10", "turn@10", "a@20", "turn@20"}},
        OrderCase{
            "Mixed",
            {{"a", 30}, {"b", 10}, {"c", 30}, {"d", 10}, {"e", 20}},
            {"b@10", "turn@10", "d@10", "turn@10", "e@20", "turn@20", "a@30", "turn@30", "c@30", "turn@30"}}),
    [](const testing::TestParamInfo<OrderCase>& param_info) { return param_info.param.name; });

// No TurnMarker here, so the trace holds only "period" entries, and its size counts the fires.
TEST(KivoEventLoopTimer, PeriodicTimerOfLoopBlocked350_FiresOnceAndKeepsItsPhase) {
    // GIVEN a periodic 100-tick timer started at tick 0 and a first deferred call that blocks until 350
    Trace trace;
    // Remaining time read inside each periodic callback, after the fire, which shows where the
    // next deadline was placed.
    std::vector<uint32_t> remaining;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        KivoEventLoopTimer* periodic = nullptr;
        auto on_period = [&] {
            trace.add("period");
            // At 350 this yields 50, so the next deadline is 400 on the original 100-tick grid,
            // not 450. Later fires yield the full 100.
            remaining.push_back(kivo_event_loop_timer_get_remaining_time(periodic));
            // Stops the loop on the third fire, at 500, so no guard timer is needed.
            if (trace.entries().size() == 3) {
                kivo_event_loop_stop(loop);
            }
        };
        periodic = timer_alloc(loop, KivoEventLoopTimerTypePeriodic, on_period);
        kivo_event_loop_timer_start(periodic, 100);
        // Holds the loop from tick 0 to 350, past the deadlines at 100, 200 and 300. The expected
        // trace shows them collapsing into a single fire at 350.
        auto block = [] { kivo_delay_tick(350); };
        // Deferred before the run, so the block executes ahead of the first timer check.
        pend(loop, block);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(periodic);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"period@350", "period@400", "period@500"}));
    EXPECT_EQ(remaining, std::vector<uint32_t>({50, 100, 100}));
}

namespace {

enum class Request { Start10, Restart, Stop };

// One scenario of start, restart and stop calls issued back to back from a single callback, and
// the timer entries expected from it.
struct RequestCase {
    const char* name;
    std::vector<Request> requests; // made in one callback
    Entries fired;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class KivoEventLoopTimerRequests : public testing::TestWithParam<RequestCase> {};

} // namespace

TEST_P(KivoEventLoopTimerRequests, RequestsInOneCallback_LastOneCounts) {
    // GIVEN a one-shot timer that once ran with interval 5, and requests made in one later callback at 20
    const RequestCase& requests = GetParam();
    Trace trace;
    // Filled inside the requesting callback right after the last request, and compared against
    // whether a second fire is expected.
    bool running_after_requests = false;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_timer = [&] { trace.add("timer"); };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        // Every case first sees this fire at 5, so a later restart has a previously used interval
        // to fall back on.
        kivo_event_loop_timer_start(timer, 5);
        auto at_20 = [&] {
            for (Request request : requests.requests) {
                switch (request) {
                case Request::Start10:
                    kivo_event_loop_timer_start(timer, 10);
                    break;
                case Request::Restart:
                    kivo_event_loop_timer_restart(timer);
                    break;
                case Request::Stop:
                    kivo_event_loop_timer_stop(timer);
                    break;
                }
            }
            // Read after all requests, so it must reflect only the last one. After StartThenStop
            // it is false, and after StopThenStart it is true.
            running_after_requests = kivo_event_loop_timer_is_running(timer);
        };
        KivoEventLoopTimer* requester = timer_alloc(loop, KivoEventLoopTimerTypeOnce, at_20);
        // The requests run at 20, after the first fire, while the timer is idle. Start10 then
        // gives 30, and Restart reuses interval 5 to give 25.
        kivo_event_loop_timer_start(requester, 20);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(timer);
        kivo_event_loop_timer_free(requester);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), requests.fired);
    // A second entry exists exactly when the timer was left running, so the flag and the trace
    // must agree.
    EXPECT_EQ(running_after_requests, requests.fired.size() == 2);
}

INSTANTIATE_TEST_SUITE_P(
    , KivoEventLoopTimerRequests,
    testing::Values(RequestCase{"Start", {Request::Start10}, {"timer@5", "timer@30"}},
                    RequestCase{"StartThenStop", {Request::Start10, Request::Stop}, {"timer@5"}},
                    RequestCase{"StopThenStart", {Request::Stop, Request::Start10}, {"timer@5", "timer@30"}},
                    // Restart keeps the interval of the last start.
                    RequestCase{"Restart", {Request::Restart}, {"timer@5", "timer@25"}},
                    RequestCase{
                        "StartThenRestart", {Request::Start10, Request::Restart}, {"timer@5", "timer@30"}}),
    [](const testing::TestParamInfo<RequestCase>& param_info) { return param_info.param.name; });

namespace {

enum class LateRequest { Stop, Free, Restart };

// The request made against the one-shot timer due at 10, and the tick at which the blocking
// deferred call makes it.
struct LateRequestCase {
    const char* name;
    LateRequest request;
    uint32_t at; // tick of the request, made before the loop looks for expired timers in that turn
    Entries fired;
};

void PrintTo(const LateRequestCase& c, std::ostream* out) {
    *out << c.name;
}

class KivoEventLoopTimerLateRequest : public testing::TestWithParam<LateRequestCase> {};

} // namespace

// Unlike the earlier suite, the request arrives after the old deadline has passed but before the
// loop has fired the timer. The case table checks that the old deadline never fires.
TEST_P(KivoEventLoopTimerLateRequest, RequestMadeAtOrAfterExpiryInTheSameTurn_WinsOverTheOldDeadline) {
    // GIVEN a one-shot timer due at 10 and a deferred call that keeps the loop busy until the request's tick,
    // then makes the request: it is still queued when the loop looks for expired timers in that turn
    const LateRequestCase& late = GetParam();
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_timer = [&] { trace.add("timer"); };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        kivo_event_loop_timer_start(timer, 10);
        auto request = [&] {
            // Blocks from tick 0 to late.at, so with at = 15 the timer has been overdue for five
            // ticks when the request is made.
            kivo_delay_tick(late.at);
            switch (late.request) {
            case LateRequest::Stop:
                kivo_event_loop_timer_stop(timer);
                break;
            case LateRequest::Free:
                // Freed inside the callback, which is why the cleanup after the run skips the free
                // for this case.
                kivo_event_loop_timer_free(timer);
                break;
            case LateRequest::Restart:
                kivo_event_loop_timer_restart(timer);
                break;
            }
        };
        pend(loop, request);
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        // Freeing twice would be a request after free, which the misuse cases show crashes.
        if (late.request != LateRequest::Free) {
            kivo_event_loop_timer_free(timer);
        }
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), late.fired);
}

// The second field is the tick of the request. Stop and Free at 15 leave an empty trace even
// though 10 has already passed. A restart at 15 counts interval 10 from 15, giving 25.
INSTANTIATE_TEST_SUITE_P(
    , KivoEventLoopTimerLateRequest,
    testing::Values(LateRequestCase{"Stop", LateRequest::Stop, 15, {}},
                    LateRequestCase{"Free", LateRequest::Free, 15, {}},
                    // A restart in the very tick of the old deadline counts from that tick.
                    LateRequestCase{"RestartAtTheDeadline", LateRequest::Restart, 10, {"timer@20"}},
                    LateRequestCase{"RestartAfterTheDeadline", LateRequest::Restart, 15, {"timer@25"}}),
    [](const testing::TestParamInfo<LateRequestCase>& param_info) { return param_info.param.name; });

// A periodic timer with interval 20 fires at 20. At 25 it is started again with 30, so the next
// fires land at 55 and 85, counted from 25 rather than on the old 20-tick grid.
TEST(KivoEventLoopTimer, PeriodicTimerRestartedWhileRunning_CountsFromTheRestart) {
    Trace trace;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_period = [&] { trace.add("period"); };
        KivoEventLoopTimer* periodic = timer_alloc(loop, KivoEventLoopTimerTypePeriodic, on_period);
        kivo_event_loop_timer_start(periodic, 20);
        auto restart = [&] { kivo_event_loop_timer_start(periodic, 30); };
        KivoEventLoopTimer* restarter = timer_alloc(loop, KivoEventLoopTimerTypeOnce, restart);
        kivo_event_loop_timer_start(restarter, 25);
        // Stops at 90, before the fire that would follow at 115, so exactly three entries are
        // expected.
        KivoEventLoopTimer* guard = stop_after(loop, 90);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(periodic);
        kivo_event_loop_timer_free(restarter);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    EXPECT_EQ(trace.entries(), Entries({"period@20", "period@55", "period@85"}));
}

// ---------------------------------------------------------------------------------------------------------
// Tick

TEST(KivoEventLoopTick, LateLoop_CatchesUpOneTickPerTurnAndYieldsToTimers) {
    // GIVEN a 10-tick tick and a one-shot timer due at 40; the first deferred call blocks the loop until 35
    Trace trace;
    // Ticks are due at 10, 20, 30 and 40, and the timer is due at 40; the block lets none of them
    // run before 35.
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        TurnMarker marker(loop, trace);
        auto on_tick = [&] {
            trace.add("tick");
            marker.mark();
            // Stops on the tick logged at 50, which ends the expected trace without a guard timer.
            if (kivo_get_tick() >= 50) {
                kivo_event_loop_stop(loop);
            }
        };
        // on_call adapts the lambda to the tick callback, and its address is the user data, so
        // on_tick must outlive the run.
        kivo_event_loop_tick_set(loop, 10, on_call(on_tick), &on_tick);
        auto on_timer = [&] {
            trace.add("timer");
            marker.mark();
        };
        KivoEventLoopTimer* timer = timer_alloc(loop, KivoEventLoopTimerTypeOnce, on_timer);
        kivo_event_loop_timer_start(timer, 40);
        // Blocks from tick 0 to 35, making the ticks due at 10, 20 and 30 late.
        auto block = [] { kivo_delay_tick(35); };
        pend(loop, block);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(timer);
        kivo_event_loop_free(loop);
    });
    // Three ticks were missed by 35, each caught up on a turn of its own; at 40 the timer takes the turn and
    // the tick follows on the next one.
    EXPECT_EQ(trace.entries(), Entries({"tick@35", "turn@35", "tick@35", "turn@35", "tick@35", "turn@35",
                                        "timer@40", "turn@40", "tick@40", "turn@40", "tick@50"}));
}

// After the second tick, a null callback with interval 0 stops all later ticks, while the guard
// ends the run at 100.
TEST(KivoEventLoopTick, NullCallback_SwitchesTheTickOff) {
    int ticks = 0;
    run_device([&] {
        KivoEventLoop* loop = kivo_event_loop_alloc();
        auto on_tick = [&] {
            if (++ticks == 2) {
                // Interval 0 is accepted here only because the callback is null;
                // TickWithIntervalZero shows that 0 with a callback crashes.
                kivo_event_loop_tick_set(loop, 0, nullptr, nullptr);
            }
        };
        kivo_event_loop_tick_set(loop, 10, on_call(on_tick), &on_tick);
        // Without the switch-off, ticks would keep coming every 10 ticks up to 100, so the count
        // would exceed 2.
        KivoEventLoopTimer* guard = stop_after(loop, 100);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(guard);
        kivo_event_loop_free(loop);
    });
    // Exactly 2, meaning the tick that switched itself off was the last one delivered.
    EXPECT_EQ(ticks, 2);
}

// ---------------------------------------------------------------------------------------------------------
// Misuse

namespace {

// No-op callback for timers and ticks that must never run, because each misuse case crashes first.
void nothing(void*) {}

// Each entry gives a case name, a body run on the device, and a regex the crash output must match.
// Brackets are escaped for the regex, and the bracketed word names the thread that crashed.
const device_fixture::MisuseCase kMisuseCases[] = {
    {"PeriodicIntervalZero",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoEventLoopTimer* timer =
             kivo_event_loop_timer_alloc(loop, nothing, KivoEventLoopTimerTypePeriodic, nullptr);
         kivo_event_loop_timer_start(timer, 0);
     },
     "\\[CRASH\\]\\[test\\] periodic event loop timer with interval 0"},
    {"PeriodicRestartNeverStarted",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoEventLoopTimer* timer =
             kivo_event_loop_timer_alloc(loop, nothing, KivoEventLoopTimerTypePeriodic, nullptr);
         // A periodic timer that was never started has no interval to reuse, so the restart
         // reports the same crash as starting with interval 0.
         kivo_event_loop_timer_restart(timer);
     },
     "\\[CRASH\\]\\[test\\] periodic event loop timer with interval 0"},
    {"UnknownType",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         // 2 is cast into the type without being one of the timer types used anywhere in this
         // file, and the allocation itself must reject it.
         kivo_event_loop_timer_alloc(loop, nothing, static_cast<KivoEventLoopTimerType>(2), nullptr);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"RequestAfterFree",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoEventLoopTimer* timer =
             kivo_event_loop_timer_alloc(loop, nothing, KivoEventLoopTimerTypeOnce, nullptr);
         kivo_event_loop_timer_free(timer);
         // Any request on a freed timer must trip a check instead of touching released memory.
         kivo_event_loop_timer_start(timer, 10);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
    {"StartFromForeignThread",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         KivoEventLoopTimer* timer =
             kivo_event_loop_timer_alloc(loop, nothing, KivoEventLoopTimerTypeOnce, nullptr);
         // The start runs on a helper thread named "other", so the expected crash is reported
         // under that thread's name rather than "test".
         device_fixture::HelperThread other("other", [&] { kivo_event_loop_timer_start(timer, 10); });
     },
     "\\[CRASH\\]\\[other\\] kivo_check failed"},
    {"TickWithIntervalZero",
     [] {
         KivoEventLoop* loop = kivo_event_loop_alloc();
         // Interval 0 with a real callback is rejected, unlike the switch-off call with a null
         // callback.
         kivo_event_loop_tick_set(loop, 0, nothing, nullptr);
     },
     "\\[CRASH\\]\\[test\\] kivo_check failed"},
};

} // namespace

// Expands to one death test per kMisuseCases entry, each expecting its body to crash with the
// matching message.
DEVICE_MISUSE_TESTS(KivoEventLoopTimerDeathTest, kMisuseCases);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers for the event loop tests: C callbacks that call a lambda passed as their context, a trace of what
// the callbacks did and at which tick, and a guard timer that ends a run which would otherwise wait for
// ever.

#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kernel.h"

#include <string>
#include <vector>

namespace loop_test {

template <typename F>
KivoEventLoopEventCallback on_event(F&) {
    return [](void* object, void* context) { (*static_cast<F*>(context))(object); };
}

// Timers, deferred calls and the tick.
template <typename F>
void (*on_call(F&))(void*) {
    return [](void* context) { (*static_cast<F*>(context))(); };
}

template <typename F>
KivoEventLoopCustomCallback on_custom(F&) {
    return [](uint32_t events, void* context) { (*static_cast<F*>(context))(events); };
}

template <typename F>
KivoEventLoopTimer* timer_alloc(KivoEventLoop* loop, KivoEventLoopTimerType type, F& callback) {
    return kivo_event_loop_timer_alloc(loop, on_call(callback), type, &callback);
}

template <typename F>
void pend(KivoEventLoop* loop, F& callback) {
    kivo_event_loop_pend_callback(loop, on_call(callback), &callback);
}

// "what@tick" entries in the order the callbacks ran.
class Trace {
  public:
    void add(const std::string& what) { m_entries.push_back(what + "@" + std::to_string(kivo_get_tick())); }
    const std::vector<std::string>& entries() const { return m_entries; }

  private:
    std::vector<std::string> m_entries;
};

// A one-shot timer that stops the loop `ticks` after the loop's next turn. Free it before the loop.
inline KivoEventLoopTimer* stop_after(KivoEventLoop* loop, uint32_t ticks) {
    KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(
        loop, [](void* context) { kivo_event_loop_stop(static_cast<KivoEventLoop*>(context)); },
        KivoEventLoopTimerTypeOnce, loop);
    kivo_event_loop_timer_start(timer, ticks);
    return timer;
}

} // namespace loop_test

// SPDX-License-Identifier: Apache-2.0
#include "vorn_timer_test_fixture.h"

#include "core/kernel.h"

#include <gtest/gtest.h>

namespace vorn_timer_test {

// These texts are what the scripts compare. An unknown type still prints its number, so an
// unexpected event shows up in a failing comparison instead of vanishing.
std::string describe(const VornTimerEvent& event) {
    switch (event.type) {
    case VornTimerEventTypeTick:
        return "Tick " + std::to_string(event.time.elapsed_s) + "/" + std::to_string(event.time.remain_s);
    case VornTimerEventTypeModeChanged:
        return std::string("Mode ") + vorn_timer_get_mode_name(event.mode);
    case VornTimerEventTypeStateChanged:
        return std::string("State ") + vorn_timer_get_state_name(event.state);
    case VornTimerEventTypeIntervalEnded:
        return std::string("Ended ") + (event.is_force_ended ? "true" : "false");
    default:
        return "Unknown " + std::to_string(event.type);
    }
}

// The tick is taken when the engine calls back. The lock is needed because the test thread takes
// events concurrently.
void Recorder::callback(const VornTimerEvent* event, void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(recorder->m_mutex);
    recorder->m_events.push_back({kivo_get_tick(), describe(*event)});
}

std::vector<TimedEvent> Recorder::take_timed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TimedEvent> events;
    // Swapping under the lock empties the buffer in one step, so events that arrive later go to
    // the next take.
    events.swap(m_events);
    return events;
}

// With no events this returns "", which is what an expect of "" matches.
std::string Recorder::take() {
    std::string joined;
    for (const TimedEvent& event : take_timed()) {
        joined += (joined.empty() ? "" : ", ") + event.text;
    }
    return joined;
}

void run_engine(const VornTimerConfig& config, const EngineBody& body,
                const host_test::DeviceOptions& options) {
    Recorder recorder;
    host_test::run_device(
        [&] {
            VornTimer* timer = vorn_timer_alloc();
            vorn_timer_set_config(timer, &config);
            // The callback is registered before `body` runs, so the events of the very first Start
            // are recorded.
            vorn_timer_set_callback(timer, Recorder::callback, &recorder);
            body(timer, recorder);
            vorn_timer_free(timer);
        },
        options);
}

namespace {

// Read, change, write back: every field the lambda leaves alone keeps the engine's current value.
void update_config(VornTimer* timer, const std::function<void(VornTimerConfig&)>& change) {
    VornTimerConfig config;
    vorn_timer_get_config(timer, &config);
    change(config);
    vorn_timer_set_config(timer, &config);
}

// Actions return the recorder's events since the last take, which include those of earlier query
// steps. Queries return their answer directly and leave recorded events for the next action.
std::string perform(VornTimer* timer, Recorder& recorder, const Step& step) {
    switch (step.op) {
    case Op::Start:
        vorn_timer_start(timer);
        break;
    case Op::Stop:
        vorn_timer_stop(timer);
        break;
    case Op::Toggle:
        vorn_timer_toggle(timer);
        break;
    case Op::Skip:
        vorn_timer_skip(timer);
        break;
    case Op::AddTime:
        // Minutes, and they may be zero or negative; the Infinite script relies on both being
        // ignored.
        vorn_timer_add_time(timer, static_cast<int32_t>(step.arg));
        break;
    case Op::Wait:
        kivo_delay_tick(static_cast<uint32_t>(step.arg));
        break;
    case Op::SetMode:
        update_config(timer, [&](VornTimerConfig& c) { c.mode = static_cast<VornTimerMode>(step.arg); });
        break;
    case Op::SetRest:
        update_config(timer, [&](VornTimerConfig& c) { c.rest_time_mn = static_cast<uint32_t>(step.arg); });
        break;
    case Op::Unhook:
        vorn_timer_set_callback(timer, nullptr, nullptr);
        break;
    case Op::State:
        // Queries return here and skip `recorder.take()`.
        return vorn_timer_get_state_name(vorn_timer_get_state(timer));
    case Op::Cycles: {
        VornTimerCycles cycles;
        vorn_timer_get_cycles(timer, &cycles);
        return std::to_string(cycles.done_count) + "/" + std::to_string(cycles.total_count);
    }
    case Op::Time: {
        VornTimerTime time;
        vorn_timer_get_time(timer, &time);
        return std::to_string(time.elapsed_s) + "/" + std::to_string(time.remain_s);
    }
    }
    return recorder.take();
}

} // namespace

// Every step runs even when `expect` is nullptr, and its events are consumed anyway. The index in
// the message locates the failing step.
void run_script(VornTimer* timer, Recorder& recorder, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string shown = perform(timer, recorder, steps[i]);
        if (steps[i].expect != nullptr) {
            EXPECT_EQ(shown, steps[i].expect) << "step " << i;
        }
    }
}

} // namespace vorn_timer_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside a fresh engine whose events are recorded as short texts:
// "Mode Simple", "State Work", "Tick <elapsed>/<remain>", "Ended <is_force_ended>".

#include "vorn_timer.h"

#include <device_test.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vorn_timer_test {

struct TimedEvent {
    uint32_t tick; // kernel tick at which the callback ran
    std::string text;
    bool operator==(const TimedEvent&) const = default;
};

class Recorder {
  public:
    static void callback(const VornTimerEvent* event, void* context);
    // The events since the last take, joined with ", ".
    std::string take();
    std::vector<TimedEvent> take_timed();

  private:
    std::mutex m_mutex; // the callback runs in the engine thread
    std::vector<TimedEvent> m_events;
};

std::string describe(const VornTimerEvent& event);

using EngineBody = std::function<void(VornTimer* timer, Recorder& recorder)>;

// The engine is allocated, given `config` and the recorder's callback, handed to `body` and freed.
void run_engine(const VornTimerConfig& config, const EngineBody& body,
                const host_test::DeviceOptions& options = {});

// One step of a script: an operation and what it must show. Waits and operations show the events they
// caused; State, Cycles ("done/total") and Time ("elapsed/remain") show the answer. A null `expect` is not
// checked (the events are dropped).
enum class Op { Start, Stop, Toggle, Skip, AddTime, Wait, SetMode, SetRest, Unhook, State, Cycles, Time };

struct Step {
    Op op;
    int64_t arg; // minutes for AddTime and SetRest, milliseconds for Wait, a VornTimerMode for SetMode
    const char* expect;
};

void run_script(VornTimer* timer, Recorder& recorder, const std::vector<Step>& steps);

} // namespace vorn_timer_test

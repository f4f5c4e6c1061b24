// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside a live supervisor over the GUI service's rig (storage, power, displays and GUI on
// the charger, card and panel models) and a live intercom with a fresh co-processor model.
//
//   supervisor_test::run([](supervisor_test::Rig& rig) { ... });
//
// The test plays the input service through rig.gui.press(); rig.passed() lists the key events that reached
// the layers under the System layer (those the supervisor let through).

#include "supervisor_i.h"

#include <gui_service_test_fixture.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace coproc {
class Coprocessor;
}

namespace supervisor_test {

struct Options {
    gui_service_test::Options gui;
    // Runs in the thread "test" after the other services started and before the supervisor does.
    std::function<void()> before_start;
};

class Rig {
  public:
    Rig(gui_service_test::Rig& gui, Intercom* intercom, coproc::Coprocessor& coproc);

    gui_service_test::Rig& gui;
    Intercom* intercom;
    coproc::Coprocessor& coproc;
    Supervisor* supervisor = nullptr;

    SupervisorWarningType shown();
    // The labels' texts, empty while no label is up.
    std::string front_text();
    std::string back_text();
    // Key events that reached the Top layer since the last call.
    std::vector<InputEvent> passed();
    // Publishes a key event from the given source and lets the GUI deliver it.
    void press(InputKey key, InputType type, InputSequenceSource source = InputSequenceSourcePhysical);
    // Queues an event for the supervisor as its sources do.
    void post(SupervisorEventType type);

    static bool on_top_layer_input(const InputEvent* event, void* context);

  private:
    std::mutex m_mutex;
    std::vector<InputEvent> m_passed;
};

// A device reset during the run fails it, unless the test installed its own reset hook first.
void run(const std::function<void(Rig& rig)>& body, const Options& options = {});

// The battery as the charger model reports it; the power service notices within a second or two.
void set_battery(bool present, uint16_t voltage_mv);
void set_usb(bool present);

// Waits (virtual time) until the shown warning is `type`.
bool wait_shown(Rig& rig, SupervisorWarningType type, uint32_t timeout = 5000);

// The device log lines of the supervisor that contain `needle`.
size_t log_count(const std::string& needle);

} // namespace supervisor_test

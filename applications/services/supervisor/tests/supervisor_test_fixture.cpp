// SPDX-License-Identifier: Apache-2.0
#include "supervisor_test_fixture.h"

#include "applications_entries.h"

#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <charger_model.h>
#include <coprocessor.h>
#include <intercom_wires.h>

#include <host/board.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace supervisor_test {

namespace {

constexpr uint32_t kIntercomStack = 2048;
constexpr uint32_t kSupervisorStack = 4096;

// Written by the supervisor thread and polled by the test thread, hence atomic; it stays null
// until the supervisor exists.
struct Slot {
    std::atomic<Supervisor*> supervisor{nullptr};
};

// The service thread as supervisor_start runs it, but one that ends when its loop is stopped.
int32_t supervisor_test_srv(void* context) {
    // Allocated on the supervisor's own thread; the pointer is published only after allocation, so
    // the test thread never sees a half-built supervisor.
    Supervisor* supervisor = supervisor_alloc();
    static_cast<Slot*>(context)->supervisor.store(supervisor);
    // Blocks until run() calls kivo_event_loop_stop, after which the supervisor is freed on the
    // same thread that made it.
    kivo_event_loop_run(supervisor->event_loop);
    supervisor_free(supervisor);
    return 0;
}

// A reset that no test asked for ends the run as a failure (a normal reset exits with 0).
void unexpected_reset() {
    std::fprintf(stderr, "unexpected device reset\n%s", host_test::device_log().c_str());
    std::_Exit(1);
}

} // namespace

Rig::Rig(gui_service_test::Rig& gui_rig, Intercom* intercom_record, coproc::Coprocessor& model)
    : gui(gui_rig), intercom(intercom_record), coproc(model) {}

// Read under the GUI lock, the same lock that guards the supervisor's widgets, so the answer
// matches what is on screen.
SupervisorWarningType Rig::shown() {
    gui_lock(gui.gui);
    const SupervisorWarningType type = supervisor_shown_warning(supervisor);
    gui_unlock(gui.gui);
    return type;
}

std::string Rig::front_text() {
    gui_lock(gui.gui);
    // A null label means no warning is up, which reads as an empty string rather than failing.
    std::string text =
        supervisor->gui.front_label != nullptr ? label_get_text(supervisor->gui.front_label) : "";
    gui_unlock(gui.gui);
    return text;
}

std::string Rig::back_text() {
    gui_lock(gui.gui);
    std::string text =
        supervisor->gui.back_label != nullptr ? label_get_text(supervisor->gui.back_label) : "";
    gui_unlock(gui.gui);
    return text;
}

std::vector<InputEvent> Rig::passed() {
    std::lock_guard lock(m_mutex);
    std::vector<InputEvent> out;
    // Swapping hands back everything gathered so far and leaves the list empty, so each call sees
    // only events since the previous one.
    out.swap(m_passed);
    return out;
}

void Rig::press(InputKey key, InputType type, InputSequenceSource source) {
    InputEvent event = {};
    event.key = key;
    event.type = type;
    event.sequence_source = source;
    kivo_pubsub_publish(gui.input_events, &event);
    // Settling lets the GUI deliver the event before press returns, so passed() and shown()
    // already reflect it.
    gui.settle();
}

void Rig::post(SupervisorEventType type) {
    const SupervisorEvent event = {.type = type, .message = nullptr};
    // Waits for room in the queue without a time limit; a failure ends the test body at this
    // assertion.
    ASSERT_EQ(kivo_message_queue_put(supervisor->message_queue, &event, KivoWaitForever), KivoStatusOk);
}

bool Rig::on_top_layer_input(const InputEvent* event, void* context) {
    auto* rig = static_cast<Rig*>(context);
    // Called from the GUI's delivery path while the test thread may be calling passed(), so the
    // list is guarded by the mutex.
    std::lock_guard lock(rig->m_mutex);
    rig->m_passed.push_back(*event);
    return true;
}

void run(const std::function<void(Rig& rig)>& body, const Options& options) {
    // A hook installed before run(), such as a test's own reset handler, is kept; only an empty
    // hook gets the failing default.
    if (host::board().reset == nullptr) {
        host::board().reset = unexpected_reset;
    }
    gui_service_test::run_with_gui(
        [&](gui_service_test::Rig& gui) {
            host::intercom_wires().device_power_on();
            coproc::Coprocessor& model = coproc::coprocessor_restart();
            KivoThread* intercom_thread =
                kivo_thread_alloc_service("IntercomSrv", kIntercomStack, intercom_srv, nullptr);
            kivo_thread_set_appid(intercom_thread, "intercom");
            kivo_thread_start(intercom_thread);
            auto* intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
            // The intercom is running and its record is open at this point, but the supervisor has
            // not started.
            if (options.before_start) {
                options.before_start();
            }

            Rig rig(gui, intercom, model);
            GuiLayer* top = gui_get_layer(gui.gui, GuiLayerIdTop);
            // Registered before the supervisor thread starts, so no key event it lets through goes
            // unrecorded.
            gui_layer_add_input_callback(top, Rig::on_top_layer_input, &rig);
            Slot slot;
            KivoThread* thread =
                kivo_thread_alloc_ex("Supervisor", kSupervisorStack, supervisor_test_srv, &slot);
            kivo_thread_set_appid(thread, "supervisor");
            kivo_thread_start(thread);
            EXPECT_TRUE(host_test::wait_until([&] { return slot.supervisor.load() != nullptr; }));
            rig.supervisor = slot.supervisor.load();
            if (rig.supervisor != nullptr) {
                gui.settle();
                body(rig);
                // Stopping the loop is what lets supervisor_test_srv return, so the join below can
                // finish.
                kivo_event_loop_stop(rig.supervisor->event_loop);
            }
            kivo_thread_join(thread);
            kivo_thread_free(thread);
            // Teardown runs in the reverse order of setup: supervisor thread, input callback,
            // intercom record, co-processor model.
            gui_layer_remove_input_callback(top, Rig::on_top_layer_input);
            kivo_record_close(RECORD_INTERCOM);
            coproc::coprocessor_shutdown();
        },
        options.gui);
}

void set_battery(bool present, uint16_t voltage_mv) {
    // Starts from the model's current battery so fields other than presence and voltage keep their
    // values.
    host::ChargerModel::Battery battery = host::charger().battery();
    battery.present = present;
    battery.voltage_mv = voltage_mv;
    host::charger().set_battery(battery);
}

void set_usb(bool present) {
    host::charger().set_usb({.present = present, .voltage_mv = 5000, .current_ma = 0});
}

bool wait_shown(Rig& rig, SupervisorWarningType type, uint32_t timeout) {
    return host_test::wait_until([&] { return rig.shown() == type; }, timeout);
}

size_t log_count(const std::string& needle) {
    const std::string log = host_test::device_log();
    size_t count = 0;
    // Matches do not overlap: the search resumes after each match, so "aa" is found once in "aaa".
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

} // namespace supervisor_test

// SPDX-License-Identifier: Apache-2.0
#include "intercom_test_fixture.h"

#include "applications_entries.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <intercom_wires.h>
#include <link_frame.h>

#include <regex>

namespace intercom_test {

namespace {

// Stack size, in bytes, of the intercom service thread started for each link.
constexpr uint32_t kServiceStack = 2048;

// The subscription callback. context is the body's EventLog and message is an IntercomEvent.
void on_event(const void* message, void* context) {
    static_cast<EventLog*>(context)->add(*static_cast<const IntercomEvent*>(message));
}

} // namespace

void EventLog::add(const IntercomEvent& event) {
    // The tick is taken when the event arrives. Error events keep only their message, and all
    // other events keep only is_in_sync.
    RecordedEvent recorded{event.type, false, {}, kivo_get_tick()};
    if (event.type == IntercomEventTypeError) {
        recorded.message = event.message;
    } else {
        recorded.is_in_sync = event.is_in_sync;
    }
    // The lock covers only the append, because events arrive on the service's thread while the
    // body reads the log.
    std::lock_guard lock(m_mutex);
    m_events.push_back(recorded);
}

// Returns a copy taken under the lock, so callers iterate without holding it.
std::vector<RecordedEvent> EventLog::events() {
    std::lock_guard lock(m_mutex);
    return m_events;
}

// errors and sync_changes both filter a snapshot, so one call sees a consistent list even while
// events keep arriving.
std::vector<RecordedEvent> EventLog::errors() {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& event : events()) {
        if (event.type == IntercomEventTypeError) {
            out.push_back(event);
        }
    }
    return out;
}

std::vector<RecordedEvent> EventLog::sync_changes() {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& event : events()) {
        if (event.type == IntercomEventTypeSyncStateChanged) {
            out.push_back(event);
        }
    }
    return out;
}

// The model is held unresponsive from restart until the event subscription exists, so the first
// sync's state change is always recorded. Teardown runs in reverse: unsubscribe, close the record,
// then shut down the model.
void run_with_link(const std::function<void(Link& link)>& body, const LinkOptions& options) {
    host_test::run_device(
        [&] {
            host::intercom_wires().device_power_on();
            coproc::Coprocessor& model = coproc::coprocessor_restart();
            model.set_responsive(false);
            if (options.prepare) {
                // prepare sees the model before the service thread exists, so services and reply
                // modes added here are in place for the first sync.
                options.prepare(model);
            }
            KivoThread* service =
                kivo_thread_alloc_service("IntercomSrv", kServiceStack, intercom_srv, nullptr);
            kivo_thread_set_appid(service, "intercom");
            kivo_thread_start(service);

            auto* intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
            EventLog events;
            KivoPubSubSubscription* subscription =
                kivo_pubsub_subscribe(intercom_get_pubsub(intercom), on_event, &events);
            model.set_responsive(true);

            Link link{intercom, model, events};
            body(link);

            kivo_pubsub_unsubscribe(intercom_get_pubsub(intercom), subscription);
            kivo_record_close(RECORD_INTERCOM);
            // No interrupt from the model may reach the device once it stops.
            coproc::coprocessor_shutdown();
        },
        options.device);
}

// Returns false if sync does not arrive within timeout ticks. Otherwise it waits a further 100 ms
// before returning true.
bool wait_ready(Link& link, uint32_t timeout) {
    if (!wait_until([&] { return intercom_is_in_sync(link.intercom); }, timeout)) {
        return false;
    }
    // The transmit slot is freed 100 ms after the state change.
    kivo_delay_ms(100);
    return true;
}

std::vector<uint32_t> log_ticks(const std::string& needle) {
    // Group 1 is the leading tick number. After it come a colour escape, a bracketed upper-case
    // letter, a bracketed tag and a reset escape. Group 2 is the message, up to a carriage return.
    static const std::regex line(R"((\d+) \x1b\[[0-9;]*m\[[A-Z]\]\[[^\]]*\] \x1b\[0m([^\r]*))");
    const std::string log = host_test::device_log();
    std::vector<uint32_t> ticks;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        // The needle may match anywhere in the message, and each matching line adds its tick once.
        if ((*it)[2].str().find(needle) != std::string::npos) {
            ticks.push_back(static_cast<uint32_t>(std::stoul((*it)[1].str())));
        }
    }
    return ticks;
}

// The buffer starts zeroed, so bytes beyond what frame_build writes stay 0.
std::array<uint8_t, 1024> model_frame(uint8_t channel, const std::string& payload) {
    std::array<uint8_t, 1024> frame{};
    coproc::frame_build(frame.data(), channel, reinterpret_cast<const uint8_t*>(payload.data()),
                        payload.size());
    return frame;
}

// Called by the model for each frame it receives on this service's channel. The mutex guards
// against the body reading concurrently.
void RecordingService::on_frame(const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    m_payloads.emplace_back(reinterpret_cast<const char*>(data), size);
}

std::vector<std::string> RecordingService::payloads() {
    std::lock_guard lock(m_mutex);
    return m_payloads;
}

size_t RecordingService::count() {
    std::lock_guard lock(m_mutex);
    return m_payloads.size();
}

// Returns the base class's send result, so false means the model did not accept the frame.
bool RecordingService::reply(const std::string& payload) {
    return send(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

// Static so that it can be passed as a plain function pointer. context must be the Received that
// was registered with it.
void Received::callback(const void* data, size_t size, void* context) {
    auto* received = static_cast<Received*>(context);
    std::lock_guard lock(received->mutex);
    received->payloads.emplace_back(static_cast<const char*>(data), size);
}

size_t Received::count() {
    std::lock_guard lock(mutex);
    return payloads.size();
}

std::vector<std::string> Received::all() {
    std::lock_guard lock(mutex);
    return payloads;
}

} // namespace intercom_test

// SPDX-License-Identifier: Apache-2.0
#include "input_test_fixture.h"

#include "applications_entries.h"
#include "intercom.h"

#include "core/kernel.h"
#include "core/message_queue.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <coprocessor.h>
#include <intercom_test_fixture.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace input_test {
namespace {

// Builds the rig the input tests run in: a co-processor model with a keys service, the intercom
// link, a started input service thread and an Events recorder subscribed to the input event hub.
// Events copies each published event, with its tick, into a message queue from the publishing
// thread, and collect() drains the queue on the test thread. run_with_input destroys Events before
// closing the input record, so the subscription ends while the service is still reachable.
// describe() and the short-name helpers turn events into lines such as "Press Ok #1".
constexpr uint32_t kInputStack = 1024;
constexpr uint32_t kEventQueueLength = 512;

// Skipping 8 characters relies on every key name starting with "InputKey", as the name test
// checks.
const char* short_key_name(InputKey key) {
    // "InputKeyOk" -> "Ok"
    return input_get_key_name(key) + 8;
}

// "InputType" is 9 characters, and every type name starts with it.
const char* short_type_name(InputType type) {
    // "InputTypePress" -> "Press"
    return input_get_type_name(type) + 9;
}

} // namespace

Events::Events() {
    m_queue = kivo_message_queue_alloc(kEventQueueLength, sizeof(Received));
    m_hub = static_cast<KivoPubSub*>(kivo_record_open(RECORD_INPUT_EVENTS));
    m_subscription = kivo_pubsub_subscribe(m_hub, on_event, this);
}

Events::~Events() {
    // Unsubscribing first means on_event can no longer run against the queue freed below.
    kivo_pubsub_unsubscribe(m_hub, m_subscription);
    kivo_record_close(RECORD_INPUT_EVENTS);
    kivo_message_queue_free(m_queue);
}

void Events::on_event(const void* message, void* context) {
    auto* self = static_cast<Events*>(context);
    Received received = {*static_cast<const InputEvent*>(message), kivo_get_tick()};
    // A full queue would lose an event: the test then sees a missing one.
    (void)kivo_message_queue_put(self->m_queue, &received, 0);
}

std::vector<Received> Events::collect(uint32_t quiet_ticks, uint32_t limit_ticks) {
    std::vector<Received> all;
    Received received = {};
    // Each get waits up to quiet_ticks for the next event, so a gap that long ends the collection.
    // Held repeats every 150 ticks never leave such a gap, so with the defaults collection stops
    // after about 5000 ticks. The unsigned subtraction still works if the tick counter wraps.
    const uint32_t start = kivo_get_tick();
    while (kivo_get_tick() - start < limit_ticks &&
           kivo_message_queue_get(m_queue, &received, quiet_ticks) == KivoStatusOk) {
        all.push_back(received);
    }
    return all;
}

void run_with_input(const std::function<void(Rig& rig)>& body, const host_test::DeviceOptions& options) {
    coproc::KeysService keys;
    // The tests count key events from the first one they make, so the position report at sync is left out.
    keys.set_report_on_sync(false);
    intercom_test::LinkOptions link_options;
    link_options.device = options;
    link_options.prepare = [&](coproc::Coprocessor& model) { model.add_service(&keys); };
    intercom_test::run_with_link(
        [&](intercom_test::Link& link) {
            ASSERT_TRUE(intercom_test::wait_ready(link));
            KivoThread* thread = kivo_thread_alloc_service("InputSrv", kInputStack, input_srv, nullptr);
            kivo_thread_set_appid(thread, "input");
            kivo_thread_start(thread);
            auto* input = static_cast<Input*>(kivo_record_open(RECORD_INPUT));
            {
                Events events;
                Rig rig{input, events, keys, link.coproc};
                body(rig);
            }
            kivo_record_close(RECORD_INPUT);
        },
        link_options);
}

bool send_frame(Rig& rig, const std::vector<uint8_t>& payload) {
    return rig.coproc.send(coproc::KeysService::kChannel, payload.data(), payload.size());
}

std::vector<std::string> describe(const std::vector<Received>& received) {
    std::vector<std::string> lines;
    for (const Received& r : received) {
        lines.push_back(std::string(short_type_name(r.event.type)) + " " + short_key_name(r.event.key) +
                        " #" + std::to_string(r.event.sequence_number));
    }
    return lines;
}

} // namespace input_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside a live intercom service and a fresh co-processor model
// on the board's wires, on virtual time.
//
//   intercom_test::run_with_link([](intercom_test::Link& link) { ... });
//
// The model starts unresponsive and wakes once the body's event log listens, so no event of the first
// synchronisation is missed. Bodies remove the receive callbacks they installed before they return.

#include "intercom.h"

#include <coprocessor.h>
#include <device_test.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace intercom_test {

struct RecordedEvent {
    IntercomEventType type;
    bool is_in_sync;     // for a state change
    std::string message; // for an error
    uint32_t tick;
};

// Every event published on the link's event channel, with its tick.
class EventLog {
  public:
    std::vector<RecordedEvent> events();
    std::vector<RecordedEvent> errors();
    std::vector<RecordedEvent> sync_changes();
    void add(const IntercomEvent& event);

  private:
    std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

struct Link {
    Intercom* intercom;
    coproc::Coprocessor& coproc;
    EventLog& events;
};

struct LinkOptions {
    host_test::DeviceOptions device;
    // Runs before the service starts (the model is still unresponsive then).
    std::function<void(coproc::Coprocessor&)> prepare;
};

void run_with_link(const std::function<void(Link& link)>& body, const LinkOptions& options = {});

// Polls once per tick until `done` holds or `timeout` ticks have passed; returns done().
using host_test::wait_until;
// Waits until the link is in sync and its transmit slot has been freed once.
bool wait_ready(Link& link, uint32_t timeout = 3000);

// Ticks of the device's log lines whose message contains `needle`.
std::vector<uint32_t> log_ticks(const std::string& needle);

// A whole frame as the co-processor builds it.
std::array<uint8_t, 1024> model_frame(uint8_t channel, const std::string& payload);

// A co-processor service that keeps every payload it receives.
class RecordingService : public coproc::ChannelService {
  public:
    explicit RecordingService(uint8_t channel) : m_channel(channel) {}
    uint8_t channel() const override { return m_channel; }
    void on_frame(const uint8_t* data, size_t size) override;
    std::vector<std::string> payloads();
    size_t count();
    // Sends to the device on this service's channel.
    bool reply(const std::string& payload);

  private:
    const uint8_t m_channel;
    std::mutex m_mutex;
    std::vector<std::string> m_payloads;
};

// Receive callback context that keeps every payload the device receives on a channel.
struct Received {
    std::mutex mutex;
    std::vector<std::string> payloads;

    static void callback(const void* data, size_t size, void* context);
    size_t count();
    std::vector<std::string> all();
};

} // namespace intercom_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside a live input service that hears the co-processor model
// through the real intercom link, and records what the service publishes.
//
//   input_test::run_with_input([](input_test::Rig& rig) { ... });
//
// rig.keys plays the buttons, switch and encoder as the co-processor does (each call one 4-byte frame on
// the input channel); send_frame() sends any payload on that channel, malformed ones included.

#include "input.h"

#include <device_test.h>
#include <keys_service.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct KivoMessageQueue KivoMessageQueue;
typedef struct KivoPubSub KivoPubSub;
typedef struct KivoPubSubSubscription KivoPubSubSubscription;

namespace coproc {
class Coprocessor;
}

namespace input_test {

struct Received {
    InputEvent event;
    uint32_t tick; // when the service published it
};

// The events of "input_events" as the hub delivers them (the subscriber only copies, in the service thread).
class Events {
  public:
    Events();
    ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Everything published until `quiet_ticks` pass with nothing more arriving, or at most `limit_ticks`
    // (a key left held repeats for ever).
    std::vector<Received> collect(uint32_t quiet_ticks = 500, uint32_t limit_ticks = 5000);

  private:
    static void on_event(const void* message, void* context);

    KivoMessageQueue* m_queue;
    KivoPubSub* m_hub;
    KivoPubSubSubscription* m_subscription;
};

struct Rig {
    Input* input;
    Events& events;
    coproc::KeysService& keys;
    coproc::Coprocessor& coproc;
};

// Starts the intercom and "InputSrv" as the service table does, waits until the link is up, opens the
// record "input" and runs `body` in the thread "test".
void run_with_input(const std::function<void(Rig& rig)>& body, const host_test::DeviceOptions& options = {});

// Sends `payload` from the co-processor on the input channel; false when the link did not take it.
bool send_frame(Rig& rig, const std::vector<uint8_t>& payload);

// "Press Ok #1": type, key and sequence number of each event, for readable comparisons.
std::vector<std::string> describe(const std::vector<Received>& received);

} // namespace input_test

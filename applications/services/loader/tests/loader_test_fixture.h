// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device beside a live loader service, and records the loader's events.
//
//   loader_test::run_with_loader([](Loader* loader, loader_test::Events& events) { ... });

#include "loader.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

typedef struct KivoMessageQueue KivoMessageQueue;
typedef struct KivoPubSubSubscription KivoPubSubSubscription;

namespace loader_test {

// The loader's events as its hub delivers them (the subscriber only copies, in the loader thread).
class Events {
  public:
    explicit Events(Loader* loader);
    ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // The next event within `ticks`; false when none came.
    bool next(LoaderEventType* type, uint32_t ticks = 1000);
    // Waits for the next event and checks that it is `type`.
    bool next_is(LoaderEventType type, uint32_t ticks = 1000);

  private:
    static void on_event(const void* message, void* context);

    Loader* m_loader;
    KivoMessageQueue* m_queue;
    KivoPubSubSubscription* m_subscription;
};

// Starts "LoaderSrv" as the service table does, opens the record "loader" and runs `body` in the thread
// "test". The loader runs the start-up hooks and the autorun application of the tables it was linked with.
void run_with_loader(const std::function<void(Loader* loader, Events& events)>& body,
                     const host_test::DeviceOptions& options = {});

// Starts `name` and checks its BeforeLoad event. Stops the running application through the exit signal
// (retrying once after 100 ms, as the desktop does, when it has not installed its signal callback yet) and
// waits for its Stopped event.
::testing::AssertionResult start_app(Loader* loader, Events& events, const char* name);
::testing::AssertionResult stop_app(Loader* loader, Events& events);

} // namespace loader_test

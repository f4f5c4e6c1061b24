// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the supervisor: the warnings it can show, its events and its state. The service has no record and
// no public functions; tests run it through supervisor_alloc and supervisor_free.

#include "gui.h"
#include "intercom.h"
#include "label.h"
#include "power.h"
#include "storage.h"

#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kivo_string.h"
#include "core/message_queue.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define TAG_SUPERVISOR "Supervisor"

// In priority order: the lowest one that is active is shown.
enum SupervisorWarningType : uint8_t {
    SupervisorWarningTypeBatteryNotReady = 0,
    SupervisorWarningTypeBatteryCritical = 1,
    SupervisorWarningTypeStorageNoPartitions = 2,
    SupervisorWarningTypeStorageNoBackup = 3,
    SupervisorWarningTypeStorageNoExternal = 4,
    SupervisorWarningTypeBatteryLow = 5,
    SupervisorWarningTypeIntercomError = 6,
    SupervisorWarningTypeMax = 7, // none
};

enum SupervisorEventType : uint8_t {
    SupervisorEventTypeBatteryCriticalStart = 0,
    SupervisorEventTypeBatteryCriticalStop = 1,
    SupervisorEventTypeBatteryLowStart = 2,
    SupervisorEventTypeBatteryLowStop = 3,
    SupervisorEventTypeBatteryNotPresent = 4,
    SupervisorEventTypeBatteryPresent = 5,
    SupervisorEventTypeTickToDie = 6,
    SupervisorEventTypeIntercomError = 7,
    SupervisorEventTypeOKPressed = 8,
};

struct SupervisorEvent {
    SupervisorEventType type;
    KivoString* message; // IntercomError: the error's text, owned by the event
};

struct Supervisor;

// Runs in the supervisor thread.
typedef void (*SupervisorOkCallback)(Supervisor* supervisor);

struct SupervisorWarning {
    const char* front_text;
    const char* back_text;
    bool input_locked;
    SupervisorOkCallback ok_callback; // null: OK does nothing
};

// Changed by the supervisor thread and read by the GUI thread's input callback, both under the GUI lock.
struct SupervisorGui {
    Gui* gui;
    Label* front_label; // null while no warning is shown
    Label* back_label;
    bool input_locked;
    SupervisorOkCallback ok_callback;
    uint8_t current_warnings; // bit n: warning n is active
};

struct Supervisor {
    KivoEventLoop* event_loop;
    KivoMessageQueue* message_queue; // SupervisorEvent
    // Timers
    KivoEventLoopTimer* battery_low_timer;      // one-shot: the low warning shows for a while
    KivoEventLoopTimer* battery_critical_timer; // periodic, 1 s: the power-off countdown
    size_t battery_critical_counter;            // seconds counted, up to the power-off
    // Records
    Power* power;
    Storage* storage;
    Intercom* intercom;
    // Hubs
    KivoPubSubSubscription* power_subscription;
    KivoPubSubSubscription* intercom_subscription;
    // State
    SupervisorGui gui;
};

constexpr uint32_t kSupervisorQueueLength = 8;
constexpr uint32_t kSupervisorBatteryLowTicks = 5000;
constexpr uint32_t kSupervisorTickToDieTicks = 1000;
constexpr size_t kSupervisorPowerOffSeconds = 30;

// Start-up: subscribes to the sources, then reads the battery and the partitions and shows what they need.
// Opens "power", "gui", "storage" and "intercom" (waiting for them).
Supervisor* supervisor_alloc(void);
// Stops listening, takes the warning off the displays and closes the records. The loop must not run.
void supervisor_free(Supervisor* supervisor);

// The warning shown now, SupervisorWarningTypeMax for none. Supervisor thread, or under the GUI lock.
SupervisorWarningType supervisor_shown_warning(const Supervisor* supervisor);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "desktop.h"
#include "desktop_overlay.h"
#include "input.h"

#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kivo_string.h"
#include "core/message_queue.h"
#include "core/pubsub.h"
#include "core/semaphore.h"

#include <atomic>

typedef struct Loader Loader;
typedef struct Gui Gui;

#define DESKTOP_INPUT_QUEUE_LENGTH 8
#define DESKTOP_START_QUEUE_LENGTH 3
#define DESKTOP_SWITCH_SETTLE_MS 100
#define DESKTOP_START_GRACE_MS 100
#define DESKTOP_NO_SIGNAL_HANDLER_WAIT_MS 100
#define DESKTOP_STOP_TRIES 2

struct DesktopDefaultApp {
    const char* name;
    const char* args; // null: none
};

// Indexed by InputSwitchPosition.
extern const DesktopDefaultApp desktop_default_apps[5];
extern const DesktopDefaultApp desktop_power_on_app;

struct DesktopStartRequest {
    KivoString* name;
    KivoString* args; // empty: none
};

struct Desktop {
    KivoEventLoop* event_loop;
    KivoSemaphore* exit_semaphore;    // max 1, initial 1; taken by the loader's Stopped event
    KivoMessageQueue* input_queue;    // InputSwitchPosition, one byte each
    KivoMessageQueue* start_queue;    // DesktopStartRequest*
    KivoEventLoopTimer* switch_timer; // settle time after the last move
    KivoEventLoopTimer* start_timer;  // grace before a replacement
    KivoString* error_message;        // the loader's text of the last failed start
    Loader* loader;
    DesktopOverlay* overlay;
    DesktopStartRequest* current_request; // the application that is, or is about to be, in front
    InputSwitchPosition switch_pos;
    std::atomic<DesktopSwitchDirection> switch_direction;
    std::atomic<bool> pin_current_app;
    // The power-on application runs now: requests wait for it to return instead of asking it to exit (it
    // takes no exit signal).
    bool power_on_running;

    // Hubs
    KivoPubSub* loader_pubsub;
    KivoPubSubSubscription* loader_subscription;
    KivoPubSub* input_events;
    KivoPubSubSubscription* input_subscription;
};

// Desktop thread: builds the desktop and, when nothing runs, starts the power-on application. The caller
// creates the record and runs the loop.
Desktop* desktop_alloc(void);
// Desktop thread, once the loop has stopped and the record is gone.
void desktop_free(Desktop* desktop);

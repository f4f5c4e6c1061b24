// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the status timer engine: its state and the messages of its queue.

#include "vorn_timer.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/message_queue.h"
#include "core/thread.h"

#define TAG_VORN_TIMER "VornTimer"

enum VornTimerMessageType : uint8_t {
    VornTimerMessageTypeStart = 0,
    VornTimerMessageTypeStop = 1,
    VornTimerMessageTypeGetConfig = 2,
    VornTimerMessageTypeSetConfig = 3,
    VornTimerMessageTypeGetState = 4,
    VornTimerMessageTypeGetTime = 5,
    VornTimerMessageTypeGetCycles = 6,
    VornTimerMessageTypeSetCallback = 7,
    VornTimerMessageTypeAddTime = 8,
    VornTimerMessageTypeToggle = 9,
    VornTimerMessageTypeSkip = 10,
    VornTimerMessageTypeMax = 11,
};

struct VornTimerCallbackInfo {
    VornTimerCallback callback;
    void* context;
};

// Pointers lead to the sender's stack, which stays valid because the sender waits for the lock.
union VornTimerMessageData {
    VornTimerState* state;
    VornTimerTime* time;
    VornTimerCycles* cycles;
    VornTimerConfig* config_out;
    const VornTimerConfig* config_in;
    const VornTimerCallbackInfo* callback_info;
    int32_t add_time_mn; // signed minutes
};

struct VornTimerMessage {
    VornTimerMessageType type;
    VornTimerMessageData data;
    KivoApiLock lock; // the sender waits for bit 0
};

struct VornTimer {
    // Thread
    KivoThread* thread;
    KivoEventLoop* event_loop;       // created by the engine thread
    KivoApiLock ready;               // set by the engine thread once its loop serves the queue
    KivoEventLoopTimer* timer;       // periodic, the one-second tick
    KivoMessageQueue* message_queue; // one VornTimerMessage; created before the thread starts
    VornTimerCallback callback;      // or null
    void* callback_context;
    // State, touched only by the engine thread
    uint32_t cycles_done; // work phases finished in the current Interval sequence
    VornTimerConfig config;
    VornTimerTime time;
    VornTimerMode mode; // mode of the running sequence
    VornTimerState state;
    bool timer_running;     // counting: false while paused, stopped or waiting for a start
    bool paused;            // stopped by a Toggle, which alone (or Start) resumes it
    bool next_state_forced; // the last phase change came from a start or a skip
};

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the loader service: its state and the messages of its queue.

#include "loader.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/message_queue.h"
#include "core/thread.h"

#define TAG_LOADER "Loader"

constexpr uint32_t kLoaderHookStackSize = 2048;

struct LoaderAppData {
    char* args;         // own copy of the start arguments, or null
    KivoThread* thread; // the running application, or null
    bool insomniac;     // the device is kept out of deep sleep for this application
};

struct Loader {
    KivoEventLoop* event_loop;
    KivoMessageQueue* queue; // one LoaderMessage
    KivoPubSub* pubsub;      // LoaderEvent
    LoaderAppData app;
};

enum LoaderMessageType : uint8_t {
    LoaderMessageTypeStart = 0,
    LoaderMessageTypeStop = 1,
    LoaderMessageTypeAppClosed = 2,
    // 3 and 4 have no sender.
    LoaderMessageTypeIsLocked = 5,
    LoaderMessageTypeGetApplicationName = 6,
    LoaderMessageTypeSendCustomSignal = 7,
};

struct LoaderMessageStart {
    const char* name;
    const char* args;
    KivoString* error_message; // or null
};

struct LoaderMessageSignal {
    uint32_t signal;
    void* arg;
};

struct LoaderMessage {
    KivoApiLock api_lock; // the sender waits on it; null for a message without answer
    LoaderMessageType type;
    union {
        LoaderMessageStart start;
        LoaderMessageSignal custom_signal;
        KivoString* application_name;
    };
    union {
        LoaderStatus* status_value;
        bool* bool_value;
    } result;
};

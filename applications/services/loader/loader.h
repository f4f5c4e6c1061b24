// SPDX-License-Identifier: Apache-2.0
#pragma once

// The loader service: runs at most one foreground application at a time, each in a thread of its own,
// and announces on its hub when one is about to start and when one has stopped. It asks an application to
// exit with the thread signal KivoSignalExit and never kills a thread.
//
// An application's entry receives its start arguments as its context: a zero-terminated text, or null
// when none or an empty text was given. An application that wants to be closable installs a signal
// callback that accepts KivoSignalExit; one that runs a KivoEventLoop gets this from the loop.
//
// Every call except loader_get_pubsub sends a message to the thread "LoaderSrv" and waits for its answer,
// so none may be called from the loader thread itself (its hub callbacks included) or from an interrupt.
// A null loader or name is fatal.

#include "core/kivo_string.h"
#include "core/pubsub.h"

#include <stdint.h>

#define RECORD_LOADER "loader"

enum LoaderStatus : uint8_t {
    LoaderStatusOk = 0,
    LoaderStatusErrorAppStarted = 1,
    LoaderStatusErrorAppNotRunning = 2,
    LoaderStatusErrorUnknownApp = 3,
    LoaderStatusErrorNoSignalHandler = 4,
};

enum LoaderEventType : uint8_t {
    LoaderEventTypeApplicationBeforeLoad = 0, // before the application's thread is created
    LoaderEventTypeApplicationStopped = 2,    // after its thread has ended and been freed
};

struct LoaderEvent {
    LoaderEventType type;
};

struct Loader;

// Starts the application whose name or application id is `name` (exact match; the settings, system,
// diagnostics and user tables are searched in that order). `args` is copied. `error_message`, when given,
// receives "App started" or the reason of the failure.
// LoaderStatusErrorAppStarted: an application is still running (or has ended but its Stopped event is not
// out yet); LoaderStatusErrorUnknownApp: no table has it.
LoaderStatus loader_start(Loader* loader, const char* name, const char* args, KivoString* error_message);

// Sends KivoSignalExit to the running application. LoaderStatusOk: it accepted (it has not necessarily
// ended yet: wait for LoaderEventTypeApplicationStopped); LoaderStatusErrorAppNotRunning: none runs;
// LoaderStatusErrorNoSignalHandler: it has no signal callback or refused.
LoaderStatus loader_stop(Loader* loader);

// An application is running.
bool loader_is_locked(Loader* loader);

// When an application runs, sets `name` to its thread name (at most 31 characters) and returns true.
bool loader_get_application_name(Loader* loader, KivoString* name);

// When an application runs, calls its signal callback with (signal, arg) in the loader thread and returns
// its answer; false otherwise.
bool loader_send_signal(Loader* loader, uint32_t signal, void* arg);

// The hub of LoaderEvent; any thread.
KivoPubSub* loader_get_pubsub(Loader* loader);

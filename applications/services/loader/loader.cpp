// SPDX-License-Identifier: Apache-2.0
// The loader service thread: starts the start-up hooks, then serves start, stop and query requests one at
// a time and turns the end of the application's thread into its Stopped event.

#include "loader_i.h"

#include "applications.h"
#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <kivo_hal_power.h>

#include <cstring>

namespace {

// This board's heap-track mode is None: application threads are not traced.
constexpr bool kLoaderHeapTrace = false;

// Pairs a table of applications with a pointer to its count. The count is read through the pointer
// at search time, so its value need not be known when kLoaderAppTables is initialized.
struct LoaderAppTable {
    const KorvelInternalApplication* rows;
    const size_t* count;
};

// Search order of loader_start.
const LoaderAppTable kLoaderAppTables[] = {
    {KORVEL_SETTINGS_APPS, &KORVEL_SETTINGS_APPS_COUNT},
    {KORVEL_SYSTEM_APPS, &KORVEL_SYSTEM_APPS_COUNT},
    {KORVEL_DEBUG_APPS, &KORVEL_DEBUG_APPS_COUNT},
    {KORVEL_APPS, &KORVEL_APPS_COUNT},
};

// Walks the tables in kLoaderAppTables order and the rows of each in order, matching name or appid
// exactly. The first hit wins, so a name held by both the system and user tables resolves to the
// system row. Returns null when no row matches.
const KorvelInternalApplication* loader_find_application(const char* name) {
    for (const LoaderAppTable& table : kLoaderAppTables) {
        for (size_t i = 0; i < *table.count; ++i) {
            const KorvelInternalApplication* row = &table.rows[i];
            if (std::strcmp(name, row->name) == 0 || std::strcmp(name, row->appid) == 0) {
                return row;
            }
        }
    }
    return nullptr;
}

void loader_publish(Loader* loader, LoaderEventType type) {
    LoaderEvent event = {};
    event.type = type;
    kivo_pubsub_publish(loader->pubsub, &event);
}

const char* loader_app_thread_name(Loader* loader) {
    return kivo_thread_get_name(kivo_thread_get_id(loader->app.thread));
}

// Runs in the thread reaper once the application's thread has ended: only hands the news to the loader.
void loader_thread_state_callback(KivoThread* thread, KivoThreadState state, void* context) {
    (void)thread;
    if (state != KivoThreadStateStopped) {
        return;
    }
    // The message has no api_lock, so loader_queue_callback unlocks nothing for it. The put waits
    // forever while the one-slot queue is full, holding the reaper until the loader thread takes
    // the current message.
    Loader* loader = static_cast<Loader*>(context);
    LoaderMessage message = {};
    message.api_lock = nullptr;
    message.type = LoaderMessageTypeAppClosed;
    kivo_check(kivo_message_queue_put(loader->queue, &message, KivoWaitForever) == KivoStatusOk);
}

// Writes the formatted reason into error_message when one was given and logs it; otherwise only
// the status number is logged. Example: an unknown name "foo" yields status 3 and the text
// Application "foo" not found. Returns status unchanged so callers can return its result directly.
LoaderStatus loader_start_error(LoaderStatus status, KivoString* error_message, const char* format,
                                const char* value) {
    if (error_message != nullptr) {
        kivo_string_printf(error_message, format, value);
        kivo_log_print_format(KivoLogLevelError, TAG_LOADER, "Status [%d]: %s", status,
                              kivo_string_get_cstr(error_message));
    } else {
        kivo_log_print_format(KivoLogLevelError, TAG_LOADER, "Status [%d]", status);
    }
    return status;
}

LoaderStatus loader_do_start(Loader* loader, const char* name, const char* args, KivoString* error_message) {
    // One application at a time: the loader stays locked until loader_do_app_closed clears
    // app.thread, which can be after the thread has already ended.
    if (loader->app.thread != nullptr) {
        return loader_start_error(LoaderStatusErrorAppStarted, error_message,
                                  "Loader is locked, please close the \"%s\" first",
                                  loader_app_thread_name(loader));
    }

    const KorvelInternalApplication* row = loader_find_application(name);
    if (row == nullptr) {
        return loader_start_error(LoaderStatusErrorUnknownApp, error_message, "Application \"%s\" not found",
                                  name);
    }

    kivo_log_print_format(KivoLogLevelInfo, TAG_LOADER, "Starting %s", row->name);
    // BeforeLoad goes out only once the name has resolved, and before the thread is allocated.
    loader_publish(loader, LoaderEventTypeApplicationBeforeLoad);

    // Null and empty arguments both leave app.args null, so the application gets a null context.
    // Otherwise the loader's own copy is its context, kept alive until loader_do_app_closed frees
    // it.
    if (args != nullptr && args[0] != '\0') {
        kivo_check(loader->app.args == nullptr);
        loader->app.args = kivo_strdup(args);
    }

    KivoThread* thread =
        kivo_thread_alloc_ex(row->name, static_cast<uint32_t>(row->stack_size), row->app, loader->app.args);
    kivo_thread_set_appid(thread, row->appid);
    if (kLoaderHeapTrace) {
        kivo_thread_enable_heap_trace(thread);
    }
    // Rows without the insomnia-safe flag raise the insomnia level once. insomniac records this so
    // loader_do_app_closed lowers it exactly once.
    if ((row->flags & KorvelInternalApplicationFlagInsomniaSafe) == 0) {
        kivo_hal_power_insomnia_enter();
        loader->app.insomniac = true;
    }
    kivo_thread_set_state_context(thread, loader);
    kivo_thread_set_state_callback(thread, loader_thread_state_callback);
    // app.thread is stored before the start. The AppClosed message for this thread is handled in
    // this same loader thread only after this function returns, and that handler requires
    // app.thread to be set.
    loader->app.thread = thread;
    kivo_thread_start(thread);

    if (error_message != nullptr) {
        kivo_string_set_str(error_message, "App started");
    }
    return LoaderStatusOk;
}

// LoaderStatusOk only means the signal callback accepted KivoSignalExit. The thread may still be
// running, and app.thread stays set until its AppClosed message is handled.
LoaderStatus loader_do_stop(Loader* loader) {
    if (loader->app.thread == nullptr) {
        return LoaderStatusErrorAppNotRunning;
    }
    if (!kivo_thread_signal(loader->app.thread, KivoSignalExit, nullptr)) {
        return LoaderStatusErrorNoSignalHandler;
    }
    return LoaderStatusOk;
}

// Joins first, so the thread has fully finished before its arguments, insomnia hold and thread
// object are released. app.thread is cleared before Stopped is published, so the loader is
// unlocked when subscribers see that event.
void loader_do_app_closed(Loader* loader) {
    KivoThread* thread = loader->app.thread;
    kivo_check(thread);
    kivo_thread_join(thread);
    kivo_log_print_format(KivoLogLevelInfo, TAG_LOADER, "App returned: %li",
                          static_cast<long>(kivo_thread_get_return_code(thread)));

    kivo_free(loader->app.args);
    loader->app.args = nullptr;
    if (loader->app.insomniac) {
        kivo_hal_power_insomnia_exit();
        loader->app.insomniac = false;
    }
    kivo_thread_free(thread);
    loader->app.thread = nullptr;

    kivo_log_print_format(KivoLogLevelInfo, TAG_LOADER, "Application stopped. Free heap: %zu",
                          memmgr_get_free_heap());
    loader_publish(loader, LoaderEventTypeApplicationStopped);
}

// Runs in the loader thread for each queued message, so requests are handled strictly one at a
// time. The result pointers point into the waiting sender's stack and stay valid until the unlock
// below.
void loader_queue_callback(void* object, void* context) {
    (void)object;
    Loader* loader = static_cast<Loader*>(context);
    LoaderMessage message;
    // Timeout 0 suffices because the event loop calls this only when a message is waiting. A type
    // above SendCustomSignal is fatal.
    kivo_check(kivo_message_queue_get(loader->queue, &message, 0) == KivoStatusOk);
    kivo_check(message.type <= LoaderMessageTypeSendCustomSignal);

    switch (message.type) {
    case LoaderMessageTypeStart:
        *message.result.status_value =
            loader_do_start(loader, message.start.name, message.start.args, message.start.error_message);
        break;
    case LoaderMessageTypeStop:
        *message.result.status_value = loader_do_stop(loader);
        break;
    case LoaderMessageTypeAppClosed:
        loader_do_app_closed(loader);
        break;
    case LoaderMessageTypeIsLocked:
        *message.result.bool_value = loader->app.thread != nullptr;
        break;
    case LoaderMessageTypeGetApplicationName:
        if (loader->app.thread != nullptr) {
            kivo_string_set_str(message.application_name, loader_app_thread_name(loader));
            *message.result.bool_value = true;
        } else {
            *message.result.bool_value = false;
        }
        break;
    case LoaderMessageTypeSendCustomSignal:
        *message.result.bool_value =
            loader->app.thread != nullptr &&
            kivo_thread_signal(loader->app.thread, message.custom_signal.signal, message.custom_signal.arg);
        break;
    default:
        // 3 and 4: no sender and nothing to do.
        break;
    }

    // Unlocking last lets the sender read its result only after it has been written. AppClosed
    // messages carry no lock.
    if (message.api_lock != nullptr) {
        kivo_api_lock_unlock(message.api_lock);
    }
}

// context is the address of one entry of the global KORVEL_ON_SYSTEM_START table, which outlives
// the thread.
int32_t loader_hook_thread(void* context) {
    const KorvelInternalOnStartHook* hook = static_cast<const KorvelInternalOnStartHook*>(context);
    (*hook)();
    return 0;
}

// Runs in the thread reaper: nobody joins a hook thread, so it frees itself once it has ended.
void loader_hook_state_callback(KivoThread* thread, KivoThreadState state, void* context) {
    (void)context;
    if (state == KivoThreadStateStopped) {
        kivo_thread_free(thread);
    }
}

// Each hook gets its own thread, and all are started without waiting. Hooks therefore run
// concurrently in no set order and may still be running when the loader begins serving requests.
void loader_run_start_hooks(void) {
    kivo_log_print_format(KivoLogLevelInfo, TAG_LOADER, "Executing %d system start hooks",
                          static_cast<int>(KORVEL_ON_SYSTEM_START_COUNT));
    for (size_t i = 0; i < KORVEL_ON_SYSTEM_START_COUNT; ++i) {
        KivoThread* thread =
            kivo_thread_alloc_ex("Hook thread", kLoaderHookStackSize, loader_hook_thread,
                                 const_cast<KorvelInternalOnStartHook*>(&KORVEL_ON_SYSTEM_START[i]));
        kivo_thread_set_state_callback(thread, loader_hook_state_callback);
        kivo_thread_start(thread);
    }
}

// The queue holds a single message, so a second sender waits in its put until the first is taken.
// Each arrival runs loader_queue_callback in the event loop, with the loader as context.
Loader* loader_alloc(void) {
    Loader* loader = static_cast<Loader*>(kivo_malloc(sizeof(Loader)));
    loader->event_loop = kivo_event_loop_alloc();
    loader->queue = kivo_message_queue_alloc(1, sizeof(LoaderMessage));
    loader->pubsub = kivo_pubsub_alloc();
    kivo_event_loop_subscribe_message_queue(loader->event_loop, loader->queue, KivoEventLoopEventIn,
                                            loader_queue_callback, loader);
    return loader;
}

// Sends one message and waits until the loader has handled it.
void loader_send(Loader* loader, LoaderMessage* message) {
    kivo_check(loader);
    // Creates a fresh lock per call, already locked. The handler unlocks it, and this thread frees
    // it after waking. Calling this from the loader thread would wait forever, because only that
    // thread drains the queue.
    message->api_lock = kivo_api_lock_alloc_locked();
    kivo_check(kivo_message_queue_put(loader->queue, message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message->api_lock);
}

} // namespace

// Builds the message on this stack and points the result at a local, then blocks in loader_send,
// so the local holds the handler's answer on return.
LoaderStatus loader_start(Loader* loader, const char* name, const char* args, KivoString* error_message) {
    kivo_check(name);
    LoaderStatus status = LoaderStatusOk;
    LoaderMessage message = {};
    message.type = LoaderMessageTypeStart;
    message.start.name = name;
    message.start.args = args;
    message.start.error_message = error_message;
    message.result.status_value = &status;
    loader_send(loader, &message);
    return status;
}

LoaderStatus loader_stop(Loader* loader) {
    LoaderStatus status = LoaderStatusOk;
    LoaderMessage message = {};
    message.type = LoaderMessageTypeStop;
    message.result.status_value = &status;
    loader_send(loader, &message);
    return status;
}

bool loader_is_locked(Loader* loader) {
    bool locked = false;
    LoaderMessage message = {};
    message.type = LoaderMessageTypeIsLocked;
    message.result.bool_value = &locked;
    loader_send(loader, &message);
    return locked;
}

bool loader_get_application_name(Loader* loader, KivoString* name) {
    kivo_check(name);
    bool running = false;
    LoaderMessage message = {};
    message.type = LoaderMessageTypeGetApplicationName;
    message.application_name = name;
    message.result.bool_value = &running;
    loader_send(loader, &message);
    return running;
}

bool loader_send_signal(Loader* loader, uint32_t signal, void* arg) {
    bool answer = false;
    LoaderMessage message = {};
    message.type = LoaderMessageTypeSendCustomSignal;
    message.custom_signal.signal = signal;
    message.custom_signal.arg = arg;
    message.result.bool_value = &answer;
    loader_send(loader, &message);
    return answer;
}

KivoPubSub* loader_get_pubsub(Loader* loader) {
    kivo_check(loader);
    return loader->pubsub;
}

int32_t loader_srv(void* context) {
    (void)context;
    Loader* loader = loader_alloc();
    // The record exists before the hooks and autorun start, so other threads can open it. Their
    // requests wait in the queue until the event loop runs.
    kivo_record_create(RECORD_LOADER, loader);

    loader_run_start_hooks();

    // Autorun calls loader_do_start directly, because loader_start would wait on this same thread
    // before its event loop runs. The status is dropped and no error text is kept.
    if (KORVEL_AUTORUN_APP_NAME[0] != '\0') {
        kivo_log_print_format(KivoLogLevelInfo, TAG_LOADER, "Starting autorun app: %s",
                              KORVEL_AUTORUN_APP_NAME);
        (void)loader_do_start(loader, KORVEL_AUTORUN_APP_NAME, nullptr, nullptr);
    }

    kivo_event_loop_run(loader->event_loop);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The desktop service thread: switch positions, start requests and the replacement of the foreground
// application. The hub callbacks run in the input service's and the loader's threads and only hand over to
// this thread, without waiting: the GUI thread may be the one asking (a menu's input callback), and this
// thread takes the GUI lock for the overlay.

#include "desktop_i.h"

#include "applications_entries.h"
#include "gui.h"
#include "loader.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

// Tag for every log line this service writes.
constexpr const char* kTag = "Desktop";

// The caller owns the request. It passes to the start queue, to current_request, or back to
// desktop_request_free. Null args are stored as an empty string, and desktop_request_args turns
// that back into null.
DesktopStartRequest* desktop_request_alloc(const char* name, const char* args) {
    auto* request = static_cast<DesktopStartRequest*>(kivo_malloc(sizeof(DesktopStartRequest)));
    request->name = kivo_string_alloc_set_str(name);
    request->args = kivo_string_alloc_set_str(args != nullptr ? args : "");
    return request;
}

// Accepts null, so desktop_set_current can replace a current_request that was never set.
void desktop_request_free(DesktopStartRequest* request) {
    if (request == nullptr) {
        return;
    }
    kivo_string_free(request->name);
    kivo_string_free(request->args);
    kivo_free(request);
}

// Empty args become null, so the loader receives null for "none", just as DesktopDefaultApp uses
// null.
const char* desktop_request_args(const DesktopStartRequest* request) {
    return kivo_string_empty(request->args) ? nullptr : kivo_string_get_cstr(request->args);
}

// Compares the name only, not the args. Returns false for a null request.
bool desktop_request_is(const DesktopStartRequest* request, const DesktopDefaultApp& app) {
    return request != nullptr && kivo_string_equal_str(request->name, app.name);
}

// The desktop owns current_request: the old request is freed before the new one is stored.
void desktop_set_current(Desktop* desktop, DesktopStartRequest* request) {
    desktop_request_free(desktop->current_request);
    desktop->current_request = request;
}

// switch_pos indexes desktop_default_apps directly; for example, index 3 gives "apps_menu". Any
// position above InputSwitchPositionSettings is fatal.
const DesktopDefaultApp& desktop_switch_app(Desktop* desktop) {
    kivo_check(desktop->switch_pos <= InputSwitchPositionSettings, "Bad switch position");
    return desktop_default_apps[desktop->switch_pos];
}

// Until the power-on application has returned, the switch only moves the remembered position and
// requests wait.
bool desktop_in_power_on(Desktop* desktop) {
    // Covers two moments. After a successful start, power_on_running is set. Before any start, for
    // example when the loader was locked at boot, current_request is still the power-on request.
    return desktop->power_on_running || desktop_request_is(desktop->current_request, desktop_power_on_app);
}

// The cover (overlay plus exit warning) starts at most once per change: not while a show is
// already requested, and never during power-on.
bool desktop_interaction_may_start(Desktop* desktop) {
    return !desktop_overlay_is_show_requested(desktop->overlay) && !desktop_in_power_on(desktop);
}

// Only Up maps to the upward transition; Down and any other value give the downward one.
DesktopOverlayTransitionType desktop_transition(Desktop* desktop) {
    return desktop->switch_direction.load() == DesktopSwitchDirectionUp ? DesktopOverlayTransitionTypeUp
                                                                        : DesktopOverlayTransitionTypeDown;
}

// Never blocks (timeout 0), so it can be called from any thread. If the queue already holds
// DESKTOP_START_QUEUE_LENGTH (3) requests, this request is freed here and false is returned.
bool desktop_queue_request(Desktop* desktop, const char* name, const char* args) {
    DesktopStartRequest* request = desktop_request_alloc(name, args);
    if (kivo_message_queue_put(desktop->start_queue, &request, 0) != KivoStatusOk) {
        desktop_request_free(request);
        return false;
    }
    return true;
}

// Crashes when there is no request or it has no name. On success it records whether the power-on
// application now runs and hides the overlay. On failure it queues a "message" request whose args
// are the loader's error text; that request then goes through the start queue like any other.
void desktop_start_current_app(Desktop* desktop) {
    DesktopStartRequest* request = desktop->current_request;
    kivo_check(request != nullptr && !kivo_string_empty(request->name), "No application to start");
    const char* name = kivo_string_get_cstr(request->name);
    const char* args = desktop_request_args(request);
    if (args != nullptr) {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Starting application '%s' with args '%s'", name,
                              args);
    } else {
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Starting application '%s' with no args", name);
    }
    if (loader_start(desktop->loader, name, args, desktop->error_message) == LoaderStatusOk) {
        desktop->power_on_running = desktop_request_is(request, desktop_power_on_app);
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Switch interaction finished");
        // With the switch at Off the overlay goes away without a transition; otherwise it uses the
        // direction of the last move.
        desktop_overlay_hide(desktop->overlay, desktop->switch_pos == InputSwitchPositionOff
                                                   ? DesktopOverlayTransitionTypeNone
                                                   : desktop_transition(desktop));
        return;
    }
    const char* error = kivo_string_get_cstr(desktop->error_message);
    kivo_log_print_format(KivoLogLevelDebug, kTag, "Error starting app: %s", error);
    if (!desktop_queue_request(desktop, "message", error)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Start queue full, error not shown: %s", error);
    }
}

// Stops the running application and, once nothing runs, starts current_request. The loop allows
// DESKTOP_STOP_TRIES (2) attempts.
void desktop_do_replace_current_app(Desktop* desktop) {
    // A grace time still running belongs to an earlier request that this replacement takes over: left
    // running, it would end the application started here.
    kivo_event_loop_timer_stop(desktop->start_timer);
    for (size_t attempt = 1; attempt <= DESKTOP_STOP_TRIES; ++attempt) {
        switch (loader_stop(desktop->loader)) {
        // The loader has asked the application to stop. Its Stopped event takes exit_semaphore,
        // desktop_exit_semaphore_callback runs, and this function is reached again, now through
        // the not-running case.
        case LoaderStatusOk:
            // Continues when the loader announces that the application's thread has ended.
            return;
        case LoaderStatusErrorAppNotRunning: {
            // The power-on application has returned, so the switch's application replaces its
            // request rather than starting it a second time.
            if (desktop_request_is(desktop->current_request, desktop_power_on_app)) {
                const DesktopDefaultApp& app = desktop_switch_app(desktop);
                desktop_set_current(desktop, desktop_request_alloc(app.name, app.args));
            }
            desktop_start_current_app(desktop);
            // Whatever ends next is followed by the switch's choice.
            const DesktopDefaultApp& app = desktop_switch_app(desktop);
            desktop_set_current(desktop, desktop_request_alloc(app.name, app.args));
            return;
        }
        // With two tries, the first attempt blocks the desktop thread for
        // DESKTOP_NO_SIGNAL_HANDLER_WAIT_MS (100 ms) and then retries; a second refusal is fatal.
        case LoaderStatusErrorNoSignalHandler:
            if (attempt == DESKTOP_STOP_TRIES) {
                kivo_crash("App likely never installs a signal handler, update app");
            }
            kivo_log_print_format(KivoLogLevelWarn, kTag, "No signal handler (%zu/%zu), waiting %d ms",
                                  attempt, static_cast<size_t>(DESKTOP_STOP_TRIES),
                                  DESKTOP_NO_SIGNAL_HANDLER_WAIT_MS);
            kivo_delay_ms(DESKTOP_NO_SIGNAL_HANDLER_WAIT_MS);
            break;
        // Any other loader status is fatal.
        default:
            kivo_crash("Unexpected loader status");
        }
    }
}

// Shows the overlay, using the direction of the last move as its transition, and warns the running
// application that it is about to be replaced.
void desktop_start_interaction(Desktop* desktop) {
    kivo_log_print_format(KivoLogLevelDebug, kTag, "Switch interaction started");
    desktop_overlay_show(desktop->overlay, desktop_transition(desktop));
    // false when none runs or it ignores the warning: either is fine.
    (void)loader_send_signal(desktop->loader, KivoSignalAboutToExit, nullptr);
}

// Either covers the change first and replaces after the grace time, or replaces at once when a cover is
// already up.
void desktop_cover_and_replace(Desktop* desktop) {
    // When no cover is up, it shows one and arms start_timer for DESKTOP_START_GRACE_MS (100 ms);
    // desktop_start_timer_callback then does the replacement. When a cover is already requested,
    // or during power-on, it replaces at once.
    if (desktop_interaction_may_start(desktop)) {
        desktop_start_interaction(desktop);
        kivo_event_loop_timer_start(desktop->start_timer, DESKTOP_START_GRACE_MS);
    } else {
        desktop_do_replace_current_app(desktop);
    }
}

// Drains every queued move in one pass. Each move sets the direction relative to the previous
// position: 1 then 3 gives Up, 3 then 1 gives Down, and a repeat of the same value gives Down.
// Only the first move that finds no cover starts one.
void desktop_input_queue_callback(void* object, void* context) {
    (void)object;
    auto* desktop = static_cast<Desktop*>(context);
    bool in_power_on = false;
    uint8_t position = 0;
    while (kivo_message_queue_get(desktop->input_queue, &position, 0) == KivoStatusOk) {
        in_power_on = desktop_in_power_on(desktop);
        desktop->switch_direction.store(position > desktop->switch_pos ? DesktopSwitchDirectionUp
                                                                       : DesktopSwitchDirectionDown);
        if (desktop_interaction_may_start(desktop)) {
            desktop_start_interaction(desktop);
        }
        desktop->switch_pos = static_cast<InputSwitchPosition>(position);
        kivo_log_print_format(KivoLogLevelDebug, kTag, "Switch position updated");
    }
    // in_power_on reflects the last move read. During power-on the position is only remembered and
    // no request is queued; desktop_do_replace_current_app picks up the switch's application once
    // the power-on application returns.
    if (!in_power_on) {
        // The switch's application is requested only after DESKTOP_SWITCH_SETTLE_MS (100 ms),
        // through switch_timer.
        kivo_event_loop_timer_start(desktop->switch_timer, DESKTOP_SWITCH_SETTLE_MS);
    }
}

// Turns the settled position into an ordinary start request, so a switch change and a request from
// elsewhere take the same path.
void desktop_switch_timer_callback(void* context) {
    auto* desktop = static_cast<Desktop*>(context);
    const DesktopDefaultApp& app = desktop_switch_app(desktop);
    if (!desktop_queue_request(desktop, app.name, app.args)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Start queue full, switch to '%s' dropped", app.name);
    }
}

// Drains the queue; only the last request stays current. For example, with "a" and then "b"
// queued, "a" is freed and "b" becomes current.
void desktop_start_queue_callback(void* object, void* context) {
    (void)object;
    auto* desktop = static_cast<Desktop*>(context);
    DesktopStartRequest* request = nullptr;
    while (kivo_message_queue_get(desktop->start_queue, &request, 0) == KivoStatusOk) {
        desktop_set_current(desktop, request);
    }
    if (desktop->power_on_running) {
        // Started when the power-on application returns (see desktop_exit_semaphore_callback).
        return;
    }
    desktop_cover_and_replace(desktop);
}

// The grace time after the cover has ended; the replacement happens now.
void desktop_start_timer_callback(void* context) {
    desktop_do_replace_current_app(static_cast<Desktop*>(context));
}

// Runs after desktop_loader_callback has taken the semaphore for a Stopped event. An application
// has ended, so power-on is over either way, and the current request is covered and started.
void desktop_exit_semaphore_callback(void* object, void* context) {
    (void)object;
    auto* desktop = static_cast<Desktop*>(context);
    // Given back first: the next application may end, and be announced, while this one is still handled.
    (void)kivo_semaphore_release(desktop->exit_semaphore);
    desktop->power_on_running = false;
    desktop_cover_and_replace(desktop);
}

// Input service thread.
void desktop_input_events_callback(const void* message, void* context) {
    auto* desktop = static_cast<Desktop*>(context);
    const auto* event = static_cast<const InputEvent*>(message);
    if (desktop->pin_current_app.load() || event->type != InputTypePress || event->key < InputKeyVorn ||
        event->key > InputKeySettings) {
        return;
    }
    // The key's offset from InputKeyVorn is the position index; InputKeyVorn itself gives 0, which
    // is "vorn".
    const uint8_t position = static_cast<uint8_t>(event->key - InputKeyVorn);
    // The input thread must not wait, so the put uses timeout 0.
    if (kivo_message_queue_put(desktop->input_queue, &position, 0) == KivoStatusOk) {
        return;
    }
    // Eight moves the desktop has not read yet: the oldest one matters least, the newest is where the
    // switch is.
    uint8_t oldest = 0;
    (void)kivo_message_queue_get(desktop->input_queue, &oldest, 0);
    (void)kivo_message_queue_put(desktop->input_queue, &position, 0);
}

// Loader thread.
void desktop_loader_callback(const void* message, void* context) {
    auto* desktop = static_cast<Desktop*>(context);
    const auto* event = static_cast<const LoaderEvent*>(message);
    if (event->type != LoaderEventTypeApplicationStopped) {
        return;
    }
    // Already taken: a stop is waiting to be handled, and this one is handled with it.
    (void)kivo_semaphore_acquire(desktop->exit_semaphore, 0);
}

} // namespace

// One entry per switch position, all without args.
const DesktopDefaultApp desktop_default_apps[5] = {
    {"vorn", nullptr},      {"custom", nullptr},        {"soft_off", nullptr},
    {"apps_menu", nullptr}, {"settings_menu", nullptr},
};
// Started once at boot; while it runs, requests wait for it instead of stopping it.
const DesktopDefaultApp desktop_power_on_app = {"power_on", nullptr};

// Records stay open for the desktop's lifetime and are closed in desktop_free; the input record is
// closed as soon as the switch has been read.
Desktop* desktop_alloc(void) {
    auto* desktop = static_cast<Desktop*>(kivo_malloc(sizeof(Desktop)));
    desktop->event_loop = kivo_event_loop_alloc();
    // Starts available (1 of 1), so the first Stopped event can take it.
    desktop->exit_semaphore = kivo_semaphore_alloc(1, 1);
    desktop->input_queue = kivo_message_queue_alloc(DESKTOP_INPUT_QUEUE_LENGTH, sizeof(uint8_t));
    // Holds pointers; a queued request belongs to the queue until it is drained.
    desktop->start_queue = kivo_message_queue_alloc(DESKTOP_START_QUEUE_LENGTH, sizeof(DesktopStartRequest*));
    desktop->switch_timer = kivo_event_loop_timer_alloc(desktop->event_loop, desktop_switch_timer_callback,
                                                        KivoEventLoopTimerTypeOnce, desktop);
    desktop->start_timer = kivo_event_loop_timer_alloc(desktop->event_loop, desktop_start_timer_callback,
                                                       KivoEventLoopTimerTypeOnce, desktop);
    desktop->error_message = kivo_string_alloc();
    desktop->loader = static_cast<Loader*>(kivo_record_open(RECORD_LOADER));
    desktop->overlay = desktop_overlay_alloc(static_cast<Gui*>(kivo_record_open(RECORD_GUI)));
    Input* input = static_cast<Input*>(kivo_record_open(RECORD_INPUT));
    // Starting from the physical switch position means the first switch application matches the
    // switch without any move.
    desktop->switch_pos = input_get_absolute_state(input).switch_position;
    kivo_record_close(RECORD_INPUT);
    desktop->switch_direction.store(DesktopSwitchDirectionDown);
    desktop->pin_current_app.store(false);

    // The queues and the semaphore are subscribed before the hub subscriptions below, whose
    // callbacks may run on other threads at once and use them.
    kivo_event_loop_subscribe_message_queue(desktop->event_loop, desktop->input_queue, KivoEventLoopEventIn,
                                            desktop_input_queue_callback, desktop);
    kivo_event_loop_subscribe_message_queue(desktop->event_loop, desktop->start_queue, KivoEventLoopEventIn,
                                            desktop_start_queue_callback, desktop);
    kivo_event_loop_subscribe_semaphore(desktop->event_loop, desktop->exit_semaphore, KivoEventLoopEventOut,
                                        desktop_exit_semaphore_callback, desktop);
    desktop->loader_pubsub = loader_get_pubsub(desktop->loader);
    desktop->loader_subscription =
        kivo_pubsub_subscribe(desktop->loader_pubsub, desktop_loader_callback, desktop);
    desktop->input_events = static_cast<KivoPubSub*>(kivo_record_open(RECORD_INPUT_EVENTS));
    desktop->input_subscription =
        kivo_pubsub_subscribe(desktop->input_events, desktop_input_events_callback, desktop);

    // If the loader is locked, the power-on request stays current but is not started.
    // desktop_in_power_on still reports true through its name, so switch moves are only
    // remembered.
    desktop->current_request = desktop_request_alloc(desktop_power_on_app.name, desktop_power_on_app.args);
    if (!loader_is_locked(desktop->loader)) {
        desktop_start_current_app(desktop);
    }
    return desktop;
}

// The hubs are unsubscribed first, so other threads stop feeding the queues. Then the timers and
// loop subscriptions go, queued requests are freed because the queue owns them, and the loop is
// freed last.
void desktop_free(Desktop* desktop) {
    kivo_pubsub_unsubscribe(desktop->input_events, desktop->input_subscription);
    kivo_record_close(RECORD_INPUT_EVENTS);
    kivo_pubsub_unsubscribe(desktop->loader_pubsub, desktop->loader_subscription);
    kivo_event_loop_unsubscribe(desktop->event_loop, desktop->input_queue);
    kivo_event_loop_unsubscribe(desktop->event_loop, desktop->start_queue);
    kivo_event_loop_unsubscribe(desktop->event_loop, desktop->exit_semaphore);
    kivo_event_loop_timer_free(desktop->switch_timer);
    kivo_event_loop_timer_free(desktop->start_timer);
    DesktopStartRequest* request = nullptr;
    while (kivo_message_queue_get(desktop->start_queue, &request, 0) == KivoStatusOk) {
        desktop_request_free(request);
    }
    desktop_request_free(desktop->current_request);
    desktop_overlay_free(desktop->overlay);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_LOADER);
    kivo_string_free(desktop->error_message);
    kivo_message_queue_free(desktop->start_queue);
    kivo_message_queue_free(desktop->input_queue);
    kivo_semaphore_free(desktop->exit_semaphore);
    kivo_event_loop_free(desktop->event_loop);
    kivo_free(desktop);
}

// A null desktop or name is fatal. The result is whether the request fit into the start queue.
bool desktop_replace_current_app(Desktop* desktop, const char* name, const char* args) {
    kivo_check(desktop != nullptr && name != nullptr);
    return desktop_queue_request(desktop, name, args);
}

// Read by the input callback on the input thread, hence the atomic store.
void desktop_pin_current_app(Desktop* desktop, bool pin) {
    kivo_check(desktop != nullptr);
    desktop->pin_current_app.store(pin);
}

DesktopSwitchDirection desktop_get_switch_direction(Desktop* desktop) {
    kivo_check(desktop != nullptr);
    return desktop->switch_direction.load();
}

// The record is created only after desktop_alloc has finished, so anyone opening it gets a
// complete desktop. The loop then runs every callback on this thread.
int32_t desktop_srv(void* context) {
    (void)context;
    Desktop* desktop = desktop_alloc();
    kivo_record_create(RECORD_DESKTOP, desktop);
    kivo_event_loop_run(desktop->event_loop);
    return 0;
}

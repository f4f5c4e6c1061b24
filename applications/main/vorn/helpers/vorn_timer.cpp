// SPDX-License-Identifier: Apache-2.0
#include "vorn_timer_i.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <string.h>

#define TAG TAG_VORN_TIMER

namespace {

constexpr uint32_t kVornTimerStackSize = 1024;
constexpr uint32_t kVornTimerTickPeriodMs = 1000;
// Every send waits for its handler to finish, so one slot is enough; a second sender waits for
// room.
constexpr uint32_t kVornTimerQueueCapacity = 1;
constexpr int64_t kVornTimerSecondsPerMinute = 60;
// A shortened phase keeps at least this much; the Infinite-to-Simple conversion loads it.
constexpr int64_t kVornTimerMinOverrideS = 300;
// An added-time override is capped at 86400 seconds, one day.
constexpr int64_t kVornTimerMaxOverrideS = 86400;

// Indexed by VornTimerMode and VornTimerState; the order must follow the enums.
const char* const vorn_timer_mode_names[VornTimerModeMax] = {"Off", "Simple", "Interval"};
const char* const vorn_timer_state_names[VornTimerStateMax] = {"Idle", "Work", "Rest"};

// ---------------------------------------------------------------------------------------------------------
// Notifications

void vorn_timer_notify(VornTimer* instance, const VornTimerEvent* event) {
    // Runs on the engine thread. Until a callback is set, events are dropped.
    if (instance->callback != nullptr) {
        instance->callback(event, instance->callback_context);
    }
}

VornTimerEvent vorn_timer_event(VornTimerEventType type) {
    VornTimerEvent event;
    // Zeroed, so fields an event type does not set read as 0.
    memset(&event, 0, sizeof(event));
    event.type = type;
    return event;
}

void vorn_timer_notify_tick(VornTimer* instance) {
    VornTimerEvent event = vorn_timer_event(VornTimerEventTypeTick);
    event.time = instance->time;
    vorn_timer_notify(instance, &event);
}

void vorn_timer_notify_mode_changed(VornTimer* instance) {
    kivo_log_print_format(KivoLogLevelDebug, TAG, "Mode changed: %s",
                          vorn_timer_get_mode_name(instance->mode));
    VornTimerEvent event = vorn_timer_event(VornTimerEventTypeModeChanged);
    event.mode = instance->mode;
    vorn_timer_notify(instance, &event);
}

void vorn_timer_notify_state_changed(VornTimer* instance) {
    kivo_log_print_format(KivoLogLevelDebug, TAG, "State changed: %s",
                          vorn_timer_get_state_name(instance->state));
    VornTimerEvent event = vorn_timer_event(VornTimerEventTypeStateChanged);
    event.state = instance->state;
    vorn_timer_notify(instance, &event);
}

void vorn_timer_notify_interval_ended(VornTimer* instance) {
    kivo_log_print_format(KivoLogLevelDebug, TAG, "Interval ended: %s",
                          vorn_timer_get_state_name(instance->state));
    VornTimerEvent event = vorn_timer_event(VornTimerEventTypeIntervalEnded);
    event.is_force_ended = instance->next_state_forced;
    vorn_timer_notify(instance, &event);
}

// ---------------------------------------------------------------------------------------------------------
// Counting

void vorn_timer_start_timer(VornTimer* instance) {
    // timer_running is set even in Infinite mode, where nothing ticks, so toggle and add-time
    // treat an Infinite phase as running.
    if (instance->mode != VornTimerModeInfinite) {
        kivo_event_loop_timer_start(instance->timer, kVornTimerTickPeriodMs);
    } else {
        // Nothing counts in Infinite mode, also when a Start switches a counting phase over to it.
        kivo_event_loop_timer_stop(instance->timer);
    }
    instance->timer_running = true;
    instance->paused = false;
}

void vorn_timer_stop_timer(VornTimer* instance) {
    kivo_event_loop_timer_stop(instance->timer);
    // paused is always cleared here; the toggle handler sets it again after stopping.
    instance->timer_running = false;
    instance->paused = false;
}

// Demo mode takes big steps and never more than remains: each threshold is strictly greater than
// its step. For example, 200 goes to 140, 80, 20, 5, 4, 3, 2, 1 and 0, using steps of 60, 60, 60,
// 15, 1, 1, 1, 1 and 1. remain_s therefore never wraps below 0.
uint32_t vorn_timer_calc_delta(const VornTimer* instance) {
    if (!instance->config.enable_demo_mode) {
        return 1;
    }
    const uint32_t remain_s = instance->time.remain_s;
    if (remain_s > 60) {
        return 60;
    }
    if (remain_s > 30) {
        return 30;
    }
    if (remain_s > 15) {
        return 15;
    }
    if (remain_s > 5) {
        return 5;
    }
    return 1;
}

// Called before the state changes, so leaving Work in Interval mode adds the phase just done.
// Leaving Idle gives 0, which resets the count for a new sequence. Simple and Infinite always give
// 0.
uint32_t vorn_timer_calc_cycles_done(const VornTimer* instance) {
    if (instance->state == VornTimerStateIdle || instance->mode != VornTimerModeInterval) {
        return 0;
    }
    if (instance->state == VornTimerStateWork) {
        return instance->cycles_done + 1;
    }
    return instance->cycles_done;
}

VornTimerState vorn_timer_calc_state(const VornTimer* instance) {
    switch (instance->state) {
    case VornTimerStateIdle:
        return VornTimerStateWork;
    case VornTimerStateWork:
        // With a cycle_count of 3, the sequence goes Work (count 1), Rest, Work (count 2), Rest,
        // Work (count 3). Then 3 < 3 fails and it goes to Idle: three work phases and two rests.
        return instance->mode == VornTimerModeInterval && instance->cycles_done < instance->config.cycle_count
                   ? VornTimerStateRest
                   : VornTimerStateIdle;
    case VornTimerStateRest:
        return VornTimerStateWork;
    default:
        kivo_assert(false);
        return VornTimerStateIdle;
    }
}

// Only called for Work and Rest. Non-Interval modes use time_mn, so 20 minutes loads 1200 seconds.
uint32_t vorn_timer_calc_remaining_time(const VornTimer* instance) {
    uint64_t minutes = 0;
    switch (instance->state) {
    case VornTimerStateWork:
        minutes = instance->mode == VornTimerModeInterval ? instance->config.work_time_mn
                                                          : instance->config.time_mn;
        break;
    case VornTimerStateRest:
        minutes = instance->config.rest_time_mn;
        break;
    default:
        kivo_assert(false);
    }
    // Saturate rather than wrap a length of more than 8 years into a short phase.
    const uint64_t seconds = minutes * kVornTimerSecondsPerMinute;
    return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

// A new non-Idle phase is loaded and starts counting only with autostart or when forced. Otherwise
// it waits stopped, with paused false, until a Start resumes it. Reaching Idle and a waiting phase
// both end with the same interval-ended event.
void vorn_timer_next_state(VornTimer* instance, bool force) {
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Current state: %s",
                          vorn_timer_get_state_name(instance->state));
    instance->cycles_done = vorn_timer_calc_cycles_done(instance);
    instance->state = vorn_timer_calc_state(instance);
    // Stored so the interval-ended event can report whether a skip or a Start caused the change.
    instance->next_state_forced = force;
    if (instance->state != VornTimerStateIdle) {
        instance->time.elapsed_s = 0;
        instance->time.remain_s = vorn_timer_calc_remaining_time(instance);
        if (instance->config.enable_autostart || force) {
            vorn_timer_start_timer(instance);
            vorn_timer_notify_state_changed(instance);
            vorn_timer_notify_tick(instance);
            return;
        }
    }
    vorn_timer_stop_timer(instance);
    vorn_timer_notify_interval_ended(instance);
}

// The phase changes at the expiry after the Tick that reached 0, so a phase of T seconds shows its 0 for a
// whole second like every other value.
void vorn_timer_callback(void* context) {
    kivo_assert(context);
    auto* instance = static_cast<VornTimer*>(context);
    // For a phase loaded with 3 seconds, the first three expiries show 2, 1 and 0, and the fourth
    // one changes the phase.
    if (instance->time.remain_s != 0) {
        const uint32_t delta = vorn_timer_calc_delta(instance);
        instance->time.remain_s -= delta;
        instance->time.elapsed_s += delta;
        vorn_timer_notify_tick(instance);
    } else {
        vorn_timer_next_state(instance, false);
    }
}

// The state stays as it was, and 300 seconds are loaded instead of time_mn. Listeners get the
// mode, then the state, then the first tick.
void vorn_timer_infinite_to_simple(VornTimer* instance) {
    instance->mode = VornTimerModeSimple;
    instance->time.remain_s = static_cast<uint32_t>(kVornTimerMinOverrideS);
    instance->time.elapsed_s = 0;
    vorn_timer_start_timer(instance);
    vorn_timer_notify_mode_changed(instance);
    vorn_timer_notify_state_changed(instance);
    vorn_timer_notify_tick(instance);
}

// ---------------------------------------------------------------------------------------------------------
// Message handlers

void vorn_timer_start_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    (void)data;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Starting");
    // The configured mode is copied at every Start, so a mode changed by set_config takes effect
    // at the next Start, also when it resumes a waiting phase.
    instance->mode = instance->config.mode;
    vorn_timer_notify_mode_changed(instance);
    if (instance->state != VornTimerStateIdle) {
        vorn_timer_start_timer(instance);
        vorn_timer_notify_state_changed(instance);
        vorn_timer_notify_tick(instance);
        kivo_log_print_format(KivoLogLevelInfo, TAG, "Resumed");
    } else {
        // Forced, so the first Work phase always starts counting, whatever autostart says.
        vorn_timer_next_state(instance, true);
        kivo_log_print_format(KivoLogLevelInfo, TAG, "Started");
    }
}

void vorn_timer_stop_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    (void)data;
    // No event is sent. Time and cycles_done are kept until the next phase leaves Idle and resets
    // them.
    vorn_timer_stop_timer(instance);
    instance->state = VornTimerStateIdle;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Stopped");
}

void vorn_timer_get_config_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    *data->config_out = instance->config;
}

void vorn_timer_set_config_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    // Copied by value. The lengths apply when the next phase is loaded, cycle_count when the
    // current Work ends, and demo mode from the next tick on.
    instance->config = *data->config_in;
}

void vorn_timer_get_state_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    *data->state = instance->state;
}

void vorn_timer_get_time_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    *data->time = instance->time;
}

void vorn_timer_get_cycles_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    data->cycles->done_count = instance->cycles_done;
    data->cycles->total_count = instance->config.cycle_count;
}

void vorn_timer_set_callback_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    // callback_info points into the sender's frame, so it is copied out here while the sender
    // waits.
    instance->callback = data->callback_info->callback;
    instance->callback_context = data->callback_info->context;
}

// Snaps the remaining time to the grid of the step. All of it is signed 64-bit: the step may be negative
// and larger than what remains, and minutes × 60 of any int32 fits.
void vorn_timer_add_time_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    // Ignored unless the timer is running: a paused phase, one waiting for Start, or Idle does not
    // change.
    if (!instance->timer_running) {
        return;
    }
    if (instance->mode == VornTimerModeInfinite) {
        if (data->add_time_mn > 0) {
            vorn_timer_infinite_to_simple(instance);
        }
        return;
    }
    const int64_t increment = static_cast<int64_t>(data->add_time_mn) * kVornTimerSecondsPerMinute;
    const int64_t remain_s = instance->time.remain_s;
    // No grid to snap to; the application only ever steps by whole non-zero amounts.
    if (increment == 0) {
        return;
    }
    // Shortening is refused once less than 300 seconds remain.
    if (increment < 0 && remain_s < kVornTimerMinOverrideS) {
        return;
    }
    // With 430 seconds left, +5 minutes gives remainder 130 and 430 + 300 - 130 = 600. With -5
    // minutes, 430 % -300 is 130 and the result is 430 - 130 = 300. With 600 seconds left, -5
    // minutes gives remainder 0 and 300. The result is then clamped to 300 to 86400.
    const int64_t remainder = remain_s % increment; // truncated toward zero: never negative here
    int64_t new_time_s;
    if (remainder == 0) {
        new_time_s = remain_s + increment;
    } else if (increment > 0) {
        new_time_s = remain_s + increment - remainder;
    } else {
        new_time_s = remain_s - remainder;
    }
    if (new_time_s < kVornTimerMinOverrideS) {
        new_time_s = kVornTimerMinOverrideS;
    } else if (new_time_s > kVornTimerMaxOverrideS) {
        new_time_s = kVornTimerMaxOverrideS;
    }
    instance->time.remain_s = static_cast<uint32_t>(new_time_s);
    vorn_timer_start_timer(instance);
    vorn_timer_notify_tick(instance);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Interval override");
}

// Only a counting phase pauses and only a paused one resumes. Idle is not running, and a phase that ended
// on its own waits for Start, which announces the phase it begins; counting there would run a sequence
// that the application was never told about.
void vorn_timer_toggle_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    (void)data;
    if (instance->timer_running) {
        vorn_timer_stop_timer(instance);
        instance->paused = true;
        kivo_log_print_format(KivoLogLevelInfo, TAG, "Paused");
    } else if (instance->paused) {
        vorn_timer_start_timer(instance);
        kivo_log_print_format(KivoLogLevelInfo, TAG, "Resumed");
    }
}

void vorn_timer_skip_message_handler(VornTimer* instance, VornTimerMessageData* data) {
    (void)data;
    if (instance->timer_running) {
        // Forced, so the next phase starts even without autostart. Skipping the last Work goes to
        // Idle, and the interval-ended event reports is_force_ended.
        vorn_timer_next_state(instance, true);
    }
}

typedef void (*VornTimerMessageHandler)(VornTimer* instance, VornTimerMessageData* data);

// Indexed by message type, so the order must follow VornTimerMessageType.
const VornTimerMessageHandler vorn_timer_message_handlers[VornTimerMessageTypeMax] = {
    vorn_timer_start_message_handler,      vorn_timer_stop_message_handler,
    vorn_timer_get_config_message_handler, vorn_timer_set_config_message_handler,
    vorn_timer_get_state_message_handler,  vorn_timer_get_time_message_handler,
    vorn_timer_get_cycles_message_handler, vorn_timer_set_callback_message_handler,
    vorn_timer_add_time_message_handler,   vorn_timer_toggle_message_handler,
    vorn_timer_skip_message_handler,
};

void vorn_timer_message_queue_callback(void* object, void* context) {
    kivo_assert(context);
    auto* instance = static_cast<VornTimer*>(context);
    kivo_assert(object == instance->message_queue);
    VornTimerMessage message;
    // Drains with a zero timeout. Releasing each message's lock after its handler wakes the sender
    // waiting in vorn_timer_send_message.
    while (kivo_message_queue_get(instance->message_queue, &message, 0) == KivoStatusOk) {
        kivo_assert(message.type < VornTimerMessageTypeMax);
        vorn_timer_message_handlers[message.type](instance, &message.data);
        kivo_api_lock_unlock(message.lock);
    }
}

// The loop and the timer are created on the engine thread itself. The config is set to the default
// before ready is released, so a get_config right after alloc sees the default. Teardown runs here
// after vorn_timer_free stops the loop.
int32_t vorn_timer_thread(void* context) {
    kivo_assert(context);
    auto* instance = static_cast<VornTimer*>(context);
    instance->event_loop = kivo_event_loop_alloc();
    instance->timer = kivo_event_loop_timer_alloc(instance->event_loop, vorn_timer_callback,
                                                  KivoEventLoopTimerTypePeriodic, instance);
    instance->config = vorn_timer_config_default;
    kivo_event_loop_subscribe_message_queue(instance->event_loop, instance->message_queue,
                                            KivoEventLoopEventIn, vorn_timer_message_queue_callback,
                                            instance);
    // From here vorn_timer_free can reach the loop; a message already waiting is served by the first turn.
    kivo_api_lock_unlock(instance->ready);
    kivo_event_loop_run(instance->event_loop);
    kivo_event_loop_unsubscribe(instance->event_loop, instance->message_queue);
    kivo_event_loop_timer_free(instance->timer);
    kivo_event_loop_free(instance->event_loop);
    return 0;
}

// Synchronous: the put waits for room, then the caller blocks until the handler unlocks the lock.
// Called from the engine thread, for example inside the event callback, it would wait for a
// handler that only that thread can run.
void vorn_timer_send_message(VornTimer* instance, VornTimerMessage* message) {
    message->lock = kivo_api_lock_alloc_locked();
    kivo_check(kivo_message_queue_put(instance->message_queue, message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message->lock);
}

void vorn_timer_send(VornTimer* instance, VornTimerMessageType type, VornTimerMessageData data) {
    kivo_assert(instance);
    VornTimerMessage message;
    memset(&message, 0, sizeof(message));
    message.type = type;
    message.data = data;
    vorn_timer_send_message(instance, &message);
}

VornTimerMessageData vorn_timer_no_data() {
    VornTimerMessageData data;
    memset(&data, 0, sizeof(data));
    return data;
}

} // namespace

const VornTimerConfig vorn_timer_config_default = {
    .mode = VornTimerModeInterval,
    .time_mn = 20,
    .work_time_mn = 20,
    .rest_time_mn = 5,
    .cycle_count = 3,
    .enable_intervals = true,
    .enable_autostart = false,
    .enable_demo_mode = false,
};

VornTimer* vorn_timer_alloc(void) {
    auto* instance = static_cast<VornTimer*>(kivo_malloc(sizeof(VornTimer)));
    // The caller's first message may come before the engine thread has run at all: the queue exists now,
    // and the thread serves whatever waits in it once it subscribes.
    instance->message_queue = kivo_message_queue_alloc(kVornTimerQueueCapacity, sizeof(VornTimerMessage));
    instance->ready = kivo_api_lock_alloc_locked();
    instance->thread = kivo_thread_alloc_ex("VornTimer", kVornTimerStackSize, vorn_timer_thread, instance);
    kivo_thread_start(instance->thread);
    // vorn_timer_free needs the loop the thread creates, even when it comes right after this call.
    kivo_api_lock_wait_unlock_and_free(instance->ready);
    instance->ready = nullptr;
    return instance;
}

// The loop is stopped from the caller's thread, and the join waits for the thread's teardown. The
// queue is freed only after that, because the thread unsubscribes it first.
void vorn_timer_free(VornTimer* instance) {
    kivo_assert(instance);
    kivo_event_loop_stop(instance->event_loop);
    kivo_thread_join(instance->thread);
    kivo_thread_free(instance->thread);
    kivo_message_queue_free(instance->message_queue);
    kivo_free(instance);
}

void vorn_timer_start(VornTimer* instance) {
    vorn_timer_send(instance, VornTimerMessageTypeStart, vorn_timer_no_data());
}

void vorn_timer_stop(VornTimer* instance) {
    vorn_timer_send(instance, VornTimerMessageTypeStop, vorn_timer_no_data());
}

void vorn_timer_get_config(VornTimer* instance, VornTimerConfig* config) {
    kivo_assert(config);
    VornTimerMessageData data = vorn_timer_no_data();
    data.config_out = config;
    vorn_timer_send(instance, VornTimerMessageTypeGetConfig, data);
}

void vorn_timer_set_config(VornTimer* instance, const VornTimerConfig* config) {
    kivo_assert(config);
    // Fatal here, so the engine never holds a mode that would index past the name tables.
    kivo_check(config->mode < VornTimerModeMax);
    VornTimerMessageData data = vorn_timer_no_data();
    data.config_in = config;
    vorn_timer_send(instance, VornTimerMessageTypeSetConfig, data);
}

VornTimerState vorn_timer_get_state(VornTimer* instance) {
    // Idle is only an initial value; the handler overwrites it before the send returns.
    VornTimerState state = VornTimerStateIdle;
    VornTimerMessageData data = vorn_timer_no_data();
    data.state = &state;
    vorn_timer_send(instance, VornTimerMessageTypeGetState, data);
    return state;
}

void vorn_timer_get_time(VornTimer* instance, VornTimerTime* time) {
    kivo_assert(time);
    VornTimerMessageData data = vorn_timer_no_data();
    data.time = time;
    vorn_timer_send(instance, VornTimerMessageTypeGetTime, data);
}

void vorn_timer_get_cycles(VornTimer* instance, VornTimerCycles* cycles) {
    kivo_assert(cycles);
    VornTimerMessageData data = vorn_timer_no_data();
    data.cycles = cycles;
    vorn_timer_send(instance, VornTimerMessageTypeGetCycles, data);
}

void vorn_timer_set_callback(VornTimer* instance, VornTimerCallback callback, void* context) {
    const VornTimerCallbackInfo info = {.callback = callback, .context = context};
    VornTimerMessageData data = vorn_timer_no_data();
    data.callback_info = &info;
    vorn_timer_send(instance, VornTimerMessageTypeSetCallback, data);
}

void vorn_timer_add_time(VornTimer* instance, int32_t time_mn) {
    VornTimerMessageData data = vorn_timer_no_data();
    data.add_time_mn = time_mn;
    vorn_timer_send(instance, VornTimerMessageTypeAddTime, data);
}

void vorn_timer_toggle(VornTimer* instance) {
    vorn_timer_send(instance, VornTimerMessageTypeToggle, vorn_timer_no_data());
}

void vorn_timer_skip(VornTimer* instance) {
    vorn_timer_send(instance, VornTimerMessageTypeSkip, vorn_timer_no_data());
}

const char* vorn_timer_get_mode_name(VornTimerMode mode) {
    // An out-of-range value is fatal rather than read past the table.
    kivo_check(mode < VornTimerModeMax);
    return vorn_timer_mode_names[mode];
}

const char* vorn_timer_get_state_name(VornTimerState state) {
    kivo_check(state < VornTimerStateMax);
    return vorn_timer_state_names[state];
}

const char* const* vorn_timer_get_mode_names(void) {
    // The array has VornTimerModeMax entries, in enum order.
    return vorn_timer_mode_names;
}

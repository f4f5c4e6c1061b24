// SPDX-License-Identifier: Apache-2.0
// The supervisor: turns battery, card and co-processor link faults into a full-screen warning on the
// System layer of both displays, above every application.

#include "supervisor_i.h"

#include "applications_entries.h"
#include "back_display.h"
#include "front_display.h"
#include "kivo_hal_nvm.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

namespace {

// Wait after the NVM reset and the log line, before power_reboot.
constexpr uint32_t kRebootDelayMs = 100;
constexpr GfxCoord kBackLineSpacing = 4;
// Background fill of every warning label.
constexpr Color kBackground = {.value = 0xE5000000};

// Declared ahead because kWarnings below refers to these OK actions.
void make_filesystem(Supervisor* supervisor);
void format_backup(Supervisor* supervisor);
void format_external(Supervisor* supervisor);

// Indexed by SupervisorWarningType, so the rows must keep the enum's order. Each row holds the
// front text, the back text, whether keys other than OK are swallowed, and the OK action. The
// critical row's 30 s text shows only until the first tick rewrites it with the count.
const SupervisorWarning kWarnings[SupervisorWarningTypeMax] = {
    {"Battery not present\nConnect battery", "Battery not present\nPlease connect battery\n>_<", true,
     nullptr},
    {"Connect charger\nPower off in 30 sec.",
     "Battery critical\nPlease connect charger\nPower off in 30 sec.", false, nullptr},
    {"No partitions\nPress OK to format", "Incorrect partitions\nPress OK to format\nDevice will reboot",
     true, make_filesystem},
    {"Backup corrupted\nPress OK to format",
     "Backup partition corrupted\nPress OK to format\nDevice will reboot", true, format_backup},
    {"Partition corrupted\nPress OK to format",
     "Main partition corrupted\nPress OK to format\nDevice will reboot", true, format_external},
    {"Battery low", "Battery low", false, nullptr},
    {"Intercom error\nUpdate firmware", "Intercom error\nPlease update firmware", true, nullptr},
};

// Blocks until the queue has room. A failed put stops the firmware through kivo_check. Any message
// passes to the event, which then owns it. Called from the power, intercom and GUI threads and
// from the timer callbacks.
void post(Supervisor* supervisor, SupervisorEventType type, KivoString* message = nullptr) {
    const SupervisorEvent event = {.type = type, .message = message};
    kivo_check(kivo_message_queue_put(supervisor->message_queue, &event, KivoWaitForever) == KivoStatusOk);
}

// Scans the bits from 0 upward, so the lowest set bit wins. For example, 0b0100100 (bits 2 and 5)
// gives StorageNoPartitions. A mask of zero gives SupervisorWarningTypeMax.
SupervisorWarningType lowest_warning(uint8_t warnings) {
    for (uint8_t type = 0; type < SupervisorWarningTypeMax; ++type) {
        if ((warnings & (1U << type)) != 0) {
            return static_cast<SupervisorWarningType>(type);
        }
    }
    return SupervisorWarningTypeMax;
}

// Puts the label on the System layer's root for that display. The padding is half of that
// display's width and height, and the back display also gets wider line spacing.
Label* warning_label_alloc(Gui* gui, GuiDisplayId display) {
    Widget* root = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdSystem), display);
    const GfxCoord width = display == GuiDisplayIdFront ? FRONT_DISPLAY_WIDTH : BACK_DISPLAY_WIDTH;
    const GfxCoord height = display == GuiDisplayIdFront ? FRONT_DISPLAY_HEIGHT : BACK_DISPLAY_HEIGHT;
    Label* label = label_alloc(root);
    Widget* base = label_get_base(label);
    widget_set_padding(base, width / 2, width / 2, height / 2, height / 2);
    widget_set_align(base, AlignCenter);
    widget_set_background_color(base, kBackground);
    label_set_text_align(label, TextAlignCenter);
    if (display == GuiDisplayIdBack) {
        label_set_line_spacing(label, kBackLineSpacing);
    }
    return label;
}

// The seconds the last tick showed.
size_t countdown_seconds_shown(const Supervisor* supervisor) {
    // tick_to_die caps the counter at kSupervisorPowerOffSeconds. A counter of 0 gives 30, and a
    // counter of 30 gives 0, so the size_t never wraps.
    return kSupervisorPowerOffSeconds - supervisor->battery_critical_counter;
}

// The caller holds the GUI lock, and both labels must exist.
void set_countdown_texts_locked(Supervisor* supervisor, size_t seconds) {
    label_set_text_fmt(supervisor->gui.front_label, "Connect charger\nPower off in %zu sec.", seconds);
    label_set_text_fmt(supervisor->gui.back_label,
                       "Battery critical\nPlease connect charger\nPower off in %zu sec.", seconds);
}

// Shows the lowest active warning, or takes the labels away when none is. Under the GUI lock.
void refresh_locked(Supervisor* supervisor) {
    SupervisorGui& gui = supervisor->gui;
    const SupervisorWarningType shown = lowest_warning(gui.current_warnings);
    // With no warning active, the labels are freed and input is released, so keys reach
    // applications again.
    if (shown == SupervisorWarningTypeMax) {
        if (gui.front_label != nullptr) {
            label_free(gui.front_label);
            gui.front_label = nullptr;
        }
        if (gui.back_label != nullptr) {
            label_free(gui.back_label);
            gui.back_label = nullptr;
        }
        gui.input_locked = false;
        gui.ok_callback = nullptr;
        return;
    }
    const SupervisorWarning& warning = kWarnings[shown];
    // The input lock and the OK action follow the warning shown now, even when the labels already
    // exist from another warning.
    gui.input_locked = warning.input_locked;
    gui.ok_callback = warning.ok_callback;
    // Labels are created once and reused when the shown warning changes; only their text is
    // replaced.
    if (gui.front_label == nullptr) {
        gui.front_label = warning_label_alloc(gui.gui, GuiDisplayIdFront);
    }
    if (gui.back_label == nullptr) {
        gui.back_label = warning_label_alloc(gui.gui, GuiDisplayIdBack);
    }
    // A counter of 0 means no tick yet, and the table's text already says 30 s.
    if (shown == SupervisorWarningTypeBatteryCritical && supervisor->battery_critical_counter > 0) {
        // Back from under a higher warning: the count where it stopped, not the table's 30 s.
        set_countdown_texts_locked(supervisor, countdown_seconds_shown(supervisor));
        return;
    }
    label_set_text(gui.front_label, warning.front_text);
    label_set_text(gui.back_label, warning.back_text);
}

// Every type from 0 to 6 fits in the uint8_t mask. Setting a bit that is already set, or clearing
// one that is absent, still refreshes with the same result.
void set_warning(Supervisor* supervisor, SupervisorWarningType type, bool active) {
    gui_lock(supervisor->gui.gui);
    if (active) {
        supervisor->gui.current_warnings |= static_cast<uint8_t>(1U << type);
    } else {
        supervisor->gui.current_warnings &= static_cast<uint8_t>(~(1U << type));
    }
    refresh_locked(supervisor);
    gui_unlock(supervisor->gui.gui);
}

// Changes only the text. The next refresh after any set_warning puts the table text back. Does
// nothing while no warning is shown; both labels exist together because refresh_locked creates and
// frees them as a pair.
void set_texts(Supervisor* supervisor, const char* front, const char* back) {
    gui_lock(supervisor->gui.gui);
    if (supervisor->gui.front_label != nullptr) {
        label_set_text(supervisor->gui.front_label, front);
        label_set_text(supervisor->gui.back_label, back);
    }
    gui_unlock(supervisor->gui.gui);
}

// power_reboot is not expected to return; kivo_crash stops the firmware if it does.
[[noreturn]] void reboot(Supervisor* supervisor) {
    kivo_hal_nvm_reset();
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Rebooting...");
    kivo_delay_ms(kRebootDelayMs);
    power_reboot(supervisor->power, PowerRebootNormal);
    kivo_crash("Reboot returned");
}

// OK action for missing partitions. It runs on the supervisor thread, so the event loop handles
// nothing else until the call finishes, and the device reboots whether or not it succeeded.
void make_filesystem(Supervisor* supervisor) {
    set_texts(supervisor, "Creating filesystem...\nPlease wait", "Creating filesystem...\nPlease wait");
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Creating filesystem...");
    const FS_Error error = storage_sd_make_filesystem(supervisor->storage, "/");
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Failed to make filesystem: %s",
                              storage_error_get_desc(error));
    } else {
        kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Filesystem was successfully created");
    }
    reboot(supervisor);
}

// OK action for a corrupted backup partition: it formats only "/bkp", then reboots even on
// failure.
void format_backup(Supervisor* supervisor) {
    set_texts(supervisor, "Formatting backup...\nPlease wait", "Formatting backup partition...\nPlease wait");
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Formatting backup partition...");
    const FS_Error error = storage_sd_format(supervisor->storage, "/bkp");
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Failed to format backup partition: %s",
                              storage_error_get_desc(error));
    } else {
        kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Backup partition formatted successfully");
    }
    reboot(supervisor);
}

// OK action for a corrupted main partition: it formats only "/ext", then reboots even on failure.
void format_external(Supervisor* supervisor) {
    set_texts(supervisor, "Formatting external...\nPlease wait",
              "Formatting external partition...\nPlease wait");
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Formatting external partition...");
    const FS_Error error = storage_sd_format(supervisor->storage, "/ext");
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Failed to format external partition: %s",
                              storage_error_get_desc(error));
    } else {
        kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "External partition formatted successfully");
    }
    reboot(supervisor);
}

// Counts the seconds to the power-off while the critical warning is the one shown; a warning above it
// pauses the count. Once the time is up every tick tries again, the texts staying at 0 s, until the power
// goes (a charger plugged in ends the warning instead).
void tick_to_die(Supervisor* supervisor) {
    // Ticks that arrive while another warning is shown are dropped, so the count pauses while the
    // periodic timer keeps running.
    if (supervisor_shown_warning(supervisor) != SupervisorWarningTypeBatteryCritical) {
        return;
    }
    // The cap keeps countdown_seconds_shown at 0 rather than wrapping below zero.
    if (supervisor->battery_critical_counter < kSupervisorPowerOffSeconds) {
        supervisor->battery_critical_counter++;
    }
    gui_lock(supervisor->gui.gui);
    set_countdown_texts_locked(supervisor, countdown_seconds_shown(supervisor));
    gui_unlock(supervisor->gui.gui);
    // For example, the start event sets the counter to 0. The 30th tick raises it to 30, shows 0 s
    // and calls power_off. If that fails, each later tick calls it again.
    if (supervisor->battery_critical_counter >= kSupervisorPowerOffSeconds) {
        kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "Battery critical timeout reached");
        if (!power_off(supervisor->power)) {
            kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Power off failed");
        }
    }
}

// Owns message and frees it before returning, on every path.
void intercom_error(Supervisor* supervisor, KivoString* message) {
    kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Intercom error received: %s",
                          kivo_string_get_cstr(message));
    set_warning(supervisor, SupervisorWarningTypeIntercomError, true);
    // The back text carries the message only when this warning is the one shown. If it is hidden
    // now, or is shown again later, refresh_locked writes the table text without the message.
    if (supervisor_shown_warning(supervisor) == SupervisorWarningTypeIntercomError) {
        KivoString* back = kivo_string_alloc_printf("Intercom error\nPlease update firmware\n\"%s\"",
                                                    kivo_string_get_cstr(message));
        gui_lock(supervisor->gui.gui);
        label_set_text(supervisor->gui.back_label, kivo_string_get_cstr(back));
        gui_unlock(supervisor->gui.gui);
        kivo_string_free(back);
    }
    kivo_string_free(message);
}

// The press was posted while a warning with an OK action was shown; what counts is the warning shown now,
// which may have changed in between (and may have no action).
void ok_pressed(Supervisor* supervisor) {
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "OK pressed event received");
    const SupervisorWarningType shown = supervisor_shown_warning(supervisor);
    // SupervisorWarningTypeMax has no row in kWarnings, so it must be tested before indexing.
    if (shown == SupervisorWarningTypeMax || kWarnings[shown].ok_callback == nullptr) {
        return;
    }
    kWarnings[shown].ok_callback(supervisor);
}

void log_info(const char* text) {
    kivo_log_print_format(KivoLogLevelInfo, TAG_SUPERVISOR, "%s", text);
}

void handle(Supervisor* supervisor, const SupervisorEvent& event) {
    switch (event.type) {
    case SupervisorEventTypeBatteryCriticalStart:
        log_info("Battery critical warning received");
        // A fresh count, before the warning shows it.
        supervisor->battery_critical_counter = 0;
        set_warning(supervisor, SupervisorWarningTypeBatteryCritical, true);
        // Periodic timer; each expiry posts a TickToDie event. A repeated start event resets the
        // count and restarts the timer.
        kivo_event_loop_timer_start(supervisor->battery_critical_timer, kSupervisorTickToDieTicks);
        break;
    case SupervisorEventTypeBatteryCriticalStop:
        log_info("Clearing battery critical warning");
        kivo_event_loop_timer_stop(supervisor->battery_critical_timer);
        set_warning(supervisor, SupervisorWarningTypeBatteryCritical, false);
        break;
    case SupervisorEventTypeBatteryLowStart:
        log_info("Battery low warning received");
        set_warning(supervisor, SupervisorWarningTypeBatteryLow, true);
        // A one-shot timer that posts BatteryLowStop, so the low warning clears after
        // kSupervisorBatteryLowTicks even without a power event. A repeated start restarts it.
        kivo_event_loop_timer_start(supervisor->battery_low_timer, kSupervisorBatteryLowTicks);
        break;
    case SupervisorEventTypeBatteryLowStop:
        log_info("Clearing battery low warning");
        kivo_event_loop_timer_stop(supervisor->battery_low_timer);
        set_warning(supervisor, SupervisorWarningTypeBatteryLow, false);
        break;
    case SupervisorEventTypeBatteryNotPresent:
        log_info("Battery not present warning received");
        // Battery presence has no timer; only the present event clears it.
        set_warning(supervisor, SupervisorWarningTypeBatteryNotReady, true);
        break;
    case SupervisorEventTypeBatteryPresent:
        log_info("Battery present event received");
        set_warning(supervisor, SupervisorWarningTypeBatteryNotReady, false);
        break;
    case SupervisorEventTypeTickToDie:
        tick_to_die(supervisor);
        break;
    case SupervisorEventTypeIntercomError:
        intercom_error(supervisor, event.message);
        break;
    case SupervisorEventTypeOKPressed:
        ok_pressed(supervisor);
        break;
    default:
        // Any type not listed stops the firmware.
        kivo_crash("Unknown supervisor event");
    }
}

// Drains the whole queue with zero wait on each wakeup, so several posts between wakeups are all
// handled, in the order they were posted.
void queue_callback(void* object, void* context) {
    (void)object;
    auto* supervisor = static_cast<Supervisor*>(context);
    SupervisorEvent event = {};
    while (kivo_message_queue_get(supervisor->message_queue, &event, 0) == KivoStatusOk) {
        handle(supervisor, event);
    }
}

void battery_low_timer_callback(void* context) {
    // Runs in the event loop. It posts instead of calling handle, so timer events line up in the
    // queue with all the others.
    post(static_cast<Supervisor*>(context), SupervisorEventTypeBatteryLowStop);
}

// Each periodic expiry becomes one TickToDie event, handled in order with the others.
void battery_critical_timer_callback(void* context) {
    post(static_cast<Supervisor*>(context), SupervisorEventTypeTickToDie);
}

// Power service thread.
void power_event_callback(const void* message, void* context) {
    // Turns each of the six battery events into the matching supervisor event; any other power
    // event is ignored.
    auto* supervisor = static_cast<Supervisor*>(context);
    switch (static_cast<const PowerEvent*>(message)->type) {
    case PowerEventBatteryLowStart:
        post(supervisor, SupervisorEventTypeBatteryLowStart);
        break;
    case PowerEventBatteryLowStop:
        post(supervisor, SupervisorEventTypeBatteryLowStop);
        break;
    case PowerEventBatteryCriticalStart:
        post(supervisor, SupervisorEventTypeBatteryCriticalStart);
        break;
    case PowerEventBatteryCriticalStop:
        post(supervisor, SupervisorEventTypeBatteryCriticalStop);
        break;
    case PowerEventBatteryNotPresent:
        post(supervisor, SupervisorEventTypeBatteryNotPresent);
        break;
    case PowerEventBatteryPresent:
        post(supervisor, SupervisorEventTypeBatteryPresent);
        break;
    default:
        break;
    }
}

// Intercom threads.
void intercom_event_callback(const void* message, void* context) {
    const auto* event = static_cast<const IntercomEvent*>(message);
    if (event->type == IntercomEventTypeError) {
        // The new string belongs to the event. intercom_error frees it, or supervisor_free does if
        // the event is still queued.
        post(static_cast<Supervisor*>(context), SupervisorEventTypeIntercomError,
             kivo_string_alloc_set_str(event->message));
    }
}

// GUI thread, GUI lock held. Only a key of the device itself may confirm a repair that wipes the card: an
// OK that arrived from the network is swallowed like any other blocked key.
bool input_callback(const InputEvent* event, void* context) {
    auto* supervisor = static_cast<Supervisor*>(context);
    const SupervisorGui& gui = supervisor->gui;
    // The press is only posted. The action runs on the supervisor thread, where ok_pressed checks
    // the shown warning again. Returning true swallows the key whatever its source.
    if (event->key == InputKeyOk && event->type == InputTypePress && gui.ok_callback != nullptr) {
        if (event->sequence_source == InputSequenceSourcePhysical) {
            post(supervisor, SupervisorEventTypeOKPressed);
        }
        return true;
    }
    // All other keys pass through, unless the warning shown now locks input.
    return gui.input_locked;
}

// Called only from supervisor_alloc, so the partitions are checked once at start-up. When both are
// missing, one combined warning is raised instead of two.
void check_partitions(Supervisor* supervisor) {
    const bool backup = storage_sd_status(supervisor->storage, "/bkp") == FSE_OK;
    const bool external = storage_sd_status(supervisor->storage, "/ext") == FSE_OK;
    if (!backup && !external) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "No partitions found");
        set_warning(supervisor, SupervisorWarningTypeStorageNoPartitions, true);
    } else if (!backup) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "Backup partition not found");
        set_warning(supervisor, SupervisorWarningTypeStorageNoBackup, true);
    } else if (!external) {
        kivo_log_print_format(KivoLogLevelError, TAG_SUPERVISOR, "External partition not found");
        set_warning(supervisor, SupervisorWarningTypeStorageNoExternal, true);
    } else {
        log_info("All partitions are OK");
    }
}

} // namespace

SupervisorWarningType supervisor_shown_warning(const Supervisor* supervisor) {
    kivo_check(supervisor);
    // Uses the same lowest-bit choice as refresh_locked, so it names the warning the labels show.
    return lowest_warning(supervisor->gui.current_warnings);
}

Supervisor* supervisor_alloc(void) {
    auto* supervisor = static_cast<Supervisor*>(kivo_malloc(sizeof(Supervisor)));
    // The loop, queue and timers are created before any subscription, because the callbacks post
    // into the queue as soon as they are registered.
    supervisor->event_loop = kivo_event_loop_alloc();
    supervisor->message_queue = kivo_message_queue_alloc(kSupervisorQueueLength, sizeof(SupervisorEvent));
    supervisor->battery_low_timer = kivo_event_loop_timer_alloc(
        supervisor->event_loop, battery_low_timer_callback, KivoEventLoopTimerTypeOnce, supervisor);
    supervisor->battery_critical_timer = kivo_event_loop_timer_alloc(
        supervisor->event_loop, battery_critical_timer_callback, KivoEventLoopTimerTypePeriodic, supervisor);
    kivo_event_loop_subscribe_message_queue(supervisor->event_loop, supervisor->message_queue,
                                            KivoEventLoopEventIn, queue_callback, supervisor);

    supervisor->power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    supervisor->gui.gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    supervisor->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    supervisor->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));

    // Listen first, then read what is true now: a change in between is both read and queued, and showing a
    // warning twice or taking a missing one away does no harm, while a change read before listening and
    // announced before the subscription would be lost.
    supervisor->power_subscription =
        kivo_pubsub_subscribe(power_get_pubsub(supervisor->power), power_event_callback, supervisor);
    supervisor->intercom_subscription =
        kivo_pubsub_subscribe(intercom_get_pubsub(supervisor->intercom), intercom_event_callback, supervisor);
    gui_layer_add_input_callback(gui_get_layer(supervisor->gui.gui, GuiLayerIdSystem), input_callback,
                                 supervisor);

    // Only battery presence is read at start. The low and critical states come only from power
    // events.
    if (!power_is_battery_ready(supervisor->power)) {
        set_warning(supervisor, SupervisorWarningTypeBatteryNotReady, true);
    }
    check_partitions(supervisor);
    return supervisor;
}

void supervisor_free(Supervisor* supervisor) {
    kivo_check(supervisor);
    // The sources are detached first, so no new events arrive while the queue is drained.
    gui_layer_remove_input_callback(gui_get_layer(supervisor->gui.gui, GuiLayerIdSystem), input_callback);
    kivo_pubsub_unsubscribe(intercom_get_pubsub(supervisor->intercom), supervisor->intercom_subscription);
    kivo_pubsub_unsubscribe(power_get_pubsub(supervisor->power), supervisor->power_subscription);
    gui_lock(supervisor->gui.gui);
    // Clearing every bit makes refresh_locked free both labels and release input.
    supervisor->gui.current_warnings = 0;
    refresh_locked(supervisor);
    gui_unlock(supervisor->gui.gui);

    SupervisorEvent event = {};
    // Leftover IntercomError events still own their string. Other events carry null, which the
    // check skips.
    while (kivo_message_queue_get(supervisor->message_queue, &event, 0) == KivoStatusOk) {
        if (event.message != nullptr) {
            kivo_string_free(event.message);
        }
    }
    // The queue leaves the loop before the queue, timers and loop are freed.
    kivo_event_loop_unsubscribe(supervisor->event_loop, supervisor->message_queue);
    kivo_event_loop_timer_free(supervisor->battery_critical_timer);
    kivo_event_loop_timer_free(supervisor->battery_low_timer);
    kivo_message_queue_free(supervisor->message_queue);
    kivo_event_loop_free(supervisor->event_loop);

    // The records close in the reverse order of opening.
    kivo_record_close(RECORD_INTERCOM);
    kivo_record_close(RECORD_STORAGE);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_POWER);
    kivo_free(supervisor);
}

int32_t supervisor_start(void* context) {
    (void)context;
    // Builds the supervisor in the calling thread and runs its loop there; every handler above
    // runs on this thread.
    Supervisor* supervisor = supervisor_alloc();
    kivo_event_loop_run(supervisor->event_loop);
    return 0;
}

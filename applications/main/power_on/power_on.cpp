// SPDX-License-Identifier: Apache-2.0
// The first application after every boot: waits for the co-processor link and, on the very first power-on,
// plays the welcome animations until Start is pressed (Long Back, or a quarter of an hour without Start,
// switches the device off).

#include "anim_image.h"
#include "applications_entries.h"
#include "back_display.h"
#include "front_display.h"
#include "gui.h"
#include "intercom.h"
#include "label.h"
#include "power.h"
#include "storage.h"

#include "core/log.h"
#include "core/memmgr.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"
#include "core/timer.h"

namespace {

// Log tag for the warnings and info lines below.
constexpr const char* kTag = "PowerON";
// Only the file's existence matters: power_on_mark_done creates it empty, and power_on_app checks
// for it to skip the welcome.
constexpr const char* kDoneFile = "/data/done.txt";
constexpr const char* kFrontAnimation = "/assets/animations/front_power_on_72x16.anim";
constexpr const char* kBackAnimation = "/assets/animations/back_power_on_160x80.anim";
// The welcome plays frames 90 to 329 of each animation, passed to anim_image_set_range.
constexpr uint32_t kWelcomeFirstFrame = 90;
constexpr uint32_t kWelcomeLastFrame = 329;
constexpr uint32_t kWelcomeTimeoutMs = 900000; // 15 minutes

// Distinct bits, so a single wait can ask for Start or PowerOff with one OR mask.
enum PowerOnFlag : uint32_t {
    PowerOnFlagStart = 1,    // Start pressed: welcome done
    PowerOnFlagPowerOff = 2, // Long Back, or no Start in time
    PowerOnFlagInSync = 4,   // the co-processor link is up
};

// labels and animations are indexed by GuiDisplayId. Each entry is set to null after it is freed,
// so the final cleanup frees only what is still allocated.
struct PowerOnApp {
    Gui* gui;
    Power* power;
    Storage* storage;
    Intercom* intercom;
    KivoThreadId thread;
    KivoTimer* timer;
    KivoPubSubSubscription* intercom_subscription;
    Label* labels[GuiDisplayIdMax];
    AnimImage* animations[GuiDisplayIdMax];
};

// Kernel timer thread.
void power_on_timeout(void* context) {
    (void)kivo_thread_flags_set(static_cast<PowerOnApp*>(context)->thread, PowerOnFlagPowerOff);
}

// Intercom thread.
void power_on_intercom_event(const void* message, void* context) {
    // Only a change into sync sets the flag. A change out of sync is ignored.
    const auto* event = static_cast<const IntercomEvent*>(message);
    if (event->type == IntercomEventTypeSyncStateChanged && event->is_in_sync) {
        (void)kivo_thread_flags_set(static_cast<PowerOnApp*>(context)->thread, PowerOnFlagInSync);
    }
}

// GUI thread, with the GUI lock held: only sets thread flags.
bool power_on_input(const InputEvent* event, void* context) {
    auto* app = static_cast<PowerOnApp*>(context);
    // Press, release and other event types pass through. Every short or long press is consumed,
    // even one not acted on, so no other callback sees keys during the welcome.
    if (event->type != InputTypeShort && event->type != InputTypeLong) {
        return false;
    }
    if (event->type == InputTypeShort && event->key == InputKeyStart) {
        (void)kivo_thread_flags_set(app->thread, PowerOnFlagStart);
    } else if (event->type == InputTypeLong && event->key == InputKeyBack) {
        (void)kivo_thread_flags_set(app->thread, PowerOnFlagPowerOff);
    }
    return true;
}

GuiLayer* main_layer(PowerOnApp* app) {
    return gui_get_layer(app->gui, GuiLayerIdMain);
}

// One centred "Starting..." label on each display. It is shown only while waiting for the link.
void power_on_show_labels(PowerOnApp* app) {
    gui_lock(app->gui);
    for (uint8_t display = 0; display < GuiDisplayIdMax; ++display) {
        Label* label =
            label_alloc(gui_layer_get_root_widget(main_layer(app), static_cast<GuiDisplayId>(display)));
        label_set_text(label, "Starting...");
        widget_set_align(label_get_base(label), AlignCenter);
        app->labels[display] = label;
    }
    gui_unlock(app->gui);
}

// Under the GUI lock.
void power_on_remove_labels(PowerOnApp* app) {
    // Called both by power_on_play_welcome and by the final cleanup. Nulling each freed label
    // makes the second call a no-op for it.
    for (Label*& label : app->labels) {
        if (label != nullptr) {
            label_free(label);
            label = nullptr;
        }
    }
}

void power_on_play_welcome(PowerOnApp* app) {
    // Front path first, back path second, matching the GuiDisplayId order used to fill
    // app->animations.
    const char* paths[GuiDisplayIdMax] = {kFrontAnimation, kBackAnimation};
    gui_lock(app->gui);
    power_on_remove_labels(app);
    for (uint8_t display = 0; display < GuiDisplayIdMax; ++display) {
        AnimImage* anim =
            anim_image_alloc(gui_layer_get_root_widget(main_layer(app), static_cast<GuiDisplayId>(display)));
        // The frame range is set only if the source loads. The image is kept either way and freed
        // at the end with the others.
        if (anim_image_set_source(anim, paths[display])) {
            anim_image_set_range(anim, kWelcomeFirstFrame, kWelcomeLastFrame, true, false);
        }
        app->animations[display] = anim;
    }
    gui_unlock(app->gui);
}

void power_on_mark_done(PowerOnApp* app) {
    // Opening with create-always and closing at once leaves an empty marker file. A failed open is
    // only logged, so the welcome shows again at the next boot. The file is closed and freed
    // whether or not the open worked.
    File* file = storage_file_alloc(app->storage);
    if (!storage_file_open(file, kDoneFile, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Failed to create file");
    }
    (void)storage_file_close(file);
    storage_file_free(file);
}

// The first power-on: the welcome until Start, or switching off.
void power_on_welcome(PowerOnApp* app) {
    // The callback goes in before the animations start, so a press during playback is not missed.
    gui_layer_add_input_callback(main_layer(app), power_on_input, app);
    power_on_play_welcome(app);
    // The timeout timer was started at the top of power_on_app, so the quarter hour counts from
    // app start, including any time spent waiting for the link.
    const uint32_t flags =
        kivo_thread_flags_wait(PowerOnFlagStart | PowerOnFlagPowerOff, KivoFlagWaitAny, KivoWaitForever);
    // PowerOff is checked first, so if Start and PowerOff are both set it wins and the done file
    // is not written.
    if ((flags & PowerOnFlagPowerOff) != 0) {
        // With USB power present the device stays on; the welcome then shows again at the next boot.
        if (!power_off(app->power)) {
            kivo_log_print_format(KivoLogLevelInfo, kTag, "USB power present, staying on");
        }
    } else {
        (void)kivo_timer_stop(app->timer);
        // Only a Start press stops the timer and writes the done file.
        power_on_mark_done(app);
    }
    // Removed once the wait ends, either way, so later presses reach other callbacks again.
    gui_layer_remove_input_callback(main_layer(app), power_on_input);
}

} // namespace

int32_t power_on_app(void* context) {
    (void)context;
    auto* app = static_cast<PowerOnApp*>(kivo_malloc(sizeof(PowerOnApp)));
    app->gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    (void)kivo_record_open(RECORD_FRONT_DISPLAY);
    (void)kivo_record_open(RECORD_BACK_DISPLAY);
    (void)kivo_record_open(RECORD_INPUT);
    app->power = static_cast<Power*>(kivo_record_open(RECORD_POWER));
    app->storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    app->intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
    // The id the timer, intercom and input callbacks target with thread flags; they run on other
    // threads.
    app->thread = kivo_thread_get_current_id();

    // A one-shot timer started before the sync wait; it is stopped only on Start or at cleanup.
    app->timer = kivo_timer_alloc(power_on_timeout, KivoTimerTypeOnce, app);
    (void)kivo_timer_start(app->timer, kWelcomeTimeoutMs);
    // The subscription is in place before the is_in_sync check, so a sync change that lands after
    // the check still sets the flag the wait below needs.
    app->intercom_subscription =
        kivo_pubsub_subscribe(intercom_get_pubsub(app->intercom), power_on_intercom_event, app);

    // When the link is already up, no labels are shown and there is no wait.
    if (!intercom_is_in_sync(app->intercom)) {
        power_on_show_labels(app);
        (void)kivo_thread_flags_wait(PowerOnFlagInSync, KivoFlagWaitAny, KivoWaitForever);
    }
    // The welcome runs only while the marker file is missing, in practice on first power-on or
    // after a failed write.
    if (!storage_file_exists(app->storage, kDoneFile)) {
        power_on_welcome(app);
    }

    // Frees whatever is still on screen: labels if the welcome never ran, animations if it did.
    gui_lock(app->gui);
    power_on_remove_labels(app);
    for (AnimImage*& anim : app->animations) {
        if (anim != nullptr) {
            anim_image_free(anim);
            anim = nullptr;
        }
    }
    gui_unlock(app->gui);
    // Teardown runs in reverse of setup: unsubscribe, stop and free the timer, then close the
    // records in the reverse of their opening order.
    kivo_pubsub_unsubscribe(intercom_get_pubsub(app->intercom), app->intercom_subscription);
    (void)kivo_timer_stop(app->timer);
    kivo_timer_free(app->timer);
    kivo_record_close(RECORD_INTERCOM);
    kivo_record_close(RECORD_STORAGE);
    kivo_record_close(RECORD_POWER);
    kivo_record_close(RECORD_INPUT);
    kivo_record_close(RECORD_BACK_DISPLAY);
    kivo_record_close(RECORD_FRONT_DISPLAY);
    kivo_record_close(RECORD_GUI);
    kivo_free(app);
    return 0;
}

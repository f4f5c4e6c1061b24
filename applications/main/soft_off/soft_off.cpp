// SPDX-License-Identifier: Apache-2.0
// The Off position of the switch: the back display sleeps and the front one plays its switch-off picture
// until the switch moves on.

#include "anim_image.h"
#include "applications_entries.h"
#include "back_display.h"
#include "gui.h"

#include "core/record.h"
#include "core/thread.h"

namespace {

constexpr const char* kTurnOffAnimation = "/ext/apps_assets/soft_off/animations/turn_off_72x16.anim";
constexpr uint32_t kExitFlag = 0x1;

// Loader thread: only wakes the application.
bool soft_off_signal_callback(uint32_t signal, void* arg, void* context) {
    (void)arg;
    if (signal != KivoSignalExit) {
        return false;
    }
    (void)kivo_thread_flags_set(static_cast<KivoThreadId>(context), kExitFlag);
    return true;
}

} // namespace

int32_t soft_off_app(void* context) {
    (void)context;
    auto* back_display = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
    Gui* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    back_display_sleep_mode(back_display, true);
    KivoThread* self = kivo_thread_get_current();
    kivo_thread_set_signal_callback(self, soft_off_signal_callback, kivo_thread_get_current_id());

    gui_lock(gui);
    AnimImage* anim =
        anim_image_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
    if (anim_image_set_source(anim, kTurnOffAnimation)) {
        anim_image_set_loop(anim, false); // once, then its last frame stays
    }
    gui_unlock(gui);

    (void)kivo_thread_flags_wait(kExitFlag, KivoFlagWaitAny, KivoWaitForever);

    kivo_thread_set_signal_callback(self, nullptr, nullptr);
    gui_lock(gui);
    anim_image_free(anim);
    gui_unlock(gui);
    back_display_sleep_mode(back_display, false);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_BACK_DISPLAY);
    return 0;
}

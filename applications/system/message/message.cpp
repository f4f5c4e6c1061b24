// SPDX-License-Identifier: Apache-2.0
// The message application: one line of text on the front display until Back is pressed or it is asked to
// exit. The desktop uses it to say why a start failed.

#include "applications_entries.h"
#include "gui.h"
#include "label.h"

#include "core/event_loop.h"
#include "core/record.h"

namespace {

constexpr const char* kDefaultText = "Hello There";
constexpr uint32_t kScrollRatePpm = 20;

// GUI thread, with the GUI lock held: only stops the loop, which never waits.
bool message_input_callback(const InputEvent* event, void* context) {
    if (event->type != InputTypeShort || event->key != InputKeyBack) {
        return false;
    }
    kivo_event_loop_stop(static_cast<KivoEventLoop*>(context));
    return true;
}

} // namespace

int32_t message_app(void* context) {
    const char* text = context != nullptr ? static_cast<const char*>(context) : kDefaultText;
    // The loop installs the thread's exit-signal handler: KivoSignalExit stops it.
    KivoEventLoop* loop = kivo_event_loop_alloc();
    Gui* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    GuiLayer* layer = gui_get_layer(gui, GuiLayerIdMain);

    gui_lock(gui);
    Label* label = label_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    widget_set_align(label_get_base(label), AlignCenter);
    label_set_text(label, text);
    // A longer text than the panel is wide scrolls round.
    widget_set_width(label_get_base(label),
                     widget_get_width(gui_layer_get_root_widget(layer, GuiDisplayIdFront)));
    label_set_text_align(label, TextAlignCenter);
    label_set_long_content_mode(label, LabelLongContentModeScrollCircular,
                                label_calculate_scroll_duration(label, kScrollRatePpm));
    gui_unlock(gui);
    gui_layer_add_input_callback(layer, message_input_callback, loop);

    kivo_event_loop_run(loop);

    gui_layer_remove_input_callback(layer, message_input_callback);
    gui_lock(gui);
    label_free(label);
    gui_unlock(gui);
    kivo_record_close(RECORD_GUI);
    kivo_event_loop_free(loop);
    return 0;
}

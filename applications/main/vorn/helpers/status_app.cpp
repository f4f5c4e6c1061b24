// SPDX-License-Identifier: Apache-2.0
// The common part of the status applications: their frame on both displays, the queues of their loop and
// the start screen.

#include "status_app.h"

#include "core/check.h"
#include "core/log.h"
#include "core/record.h"

namespace {

constexpr const char* kTag = "StatusApp";
// Both queues hold eight entries. A Back press beyond that is dropped, while
// status_app_send_custom_event waits for room.
constexpr uint32_t kQueueLength = 8;

// Custom events posted from the GUI thread travel as bits of the loop's custom event word: menu indices 0
// to 15 as bits 0 to 15, events 100 to 115 as bits 16 to 31.
constexpr uint32_t kLowEvents = 16;
constexpr uint32_t kHighEventBase = 100;

// Maps an event number to its bit in the loop's custom word. For example, 3 gives bit 3 (0x8) and
// 102 gives bit 16 + 2 = 18 (0x40000). Numbers 16 to 99 and 116 and above fail the check and are
// fatal.
uint32_t custom_event_bit(uint32_t event) {
    if (event < kLowEvents) {
        return 1u << event;
    }
    kivo_check(event >= kHighEventBase && event < kHighEventBase + 16, "Event cannot be posted");
    return 1u << (kLowEvents + event - kHighEventBase);
}

// Undoes custom_event_bit by scanning bits 0 to 31 upward: bit 18 becomes 100 + 18 - 16 = 102.
// Because the events share one word, the same number posted twice before a turn of the loop is
// handled once, and lower numbers are always handled first.
void custom_event_callback(uint32_t events, void* context) {
    StatusApp* app = static_cast<StatusApp*>(context);
    for (uint32_t bit = 0; bit < 32; bit++) {
        if ((events & (1u << bit)) != 0) {
            const uint32_t event = bit < kLowEvents ? bit : kHighEventBase + bit - kLowEvents;
            (void)scene_manager_handle_custom_event(app->scene_manager, event);
        }
    }
}

void event_queue_callback(void* object, void* context) {
    StatusApp* app = static_cast<StatusApp*>(context);
    uint32_t event = 0;
    // Drains with a zero timeout, so one wake-up handles everything queued so far, in the order it
    // was sent.
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        (void)scene_manager_handle_custom_event(app->scene_manager, event);
    }
}

void input_queue_callback(void* object, void* context) {
    StatusApp* app = static_cast<StatusApp*>(context);
    InputEvent event = {};
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        // Only a Short Back becomes a back event for the scene manager. Anything else in the queue
        // is read and discarded.
        if (event.key == InputKeyBack && event.type == InputTypeShort) {
            (void)scene_manager_handle_back_event(app->scene_manager);
        }
    }
}

// GUI thread, with the GUI lock held: takes Short Back presses and leaves everything else to others. The
// application's thread may be waiting for the GUI lock, so the press is queued without waiting; a press
// that finds eight others still queued is dropped.
bool gui_input_callback(const InputEvent* event, void* context) {
    StatusApp* app = static_cast<StatusApp*>(context);
    if (event->key != InputKeyBack || event->type != InputTypeShort) {
        return false;
    }
    if (kivo_message_queue_put(app->input_queue, event, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Back press dropped: queue full");
    }
    return true;
}

// GUI thread.
void start_menu_callback(uint32_t index, void* context) {
    // The menu index itself is the custom event, so Start arrives as 0 and Setup as 1.
    status_app_post_custom_event(static_cast<StatusApp*>(context), index);
}

} // namespace

// The queues exist before the GUI input callback is registered. Once the GUI lock is released, the
// GUI thread may run that callback and put into input_queue at once. The loop subscriptions come
// last, after the widgets they may touch are built.
void status_app_init(StatusApp* app, const Scene* scenes, uint32_t scene_count, void* context,
                     const char* header_image) {
    kivo_check(app != nullptr && header_image != nullptr);
    app->event_loop = kivo_event_loop_alloc();
    app->input_queue = kivo_message_queue_alloc(kQueueLength, sizeof(InputEvent));
    app->event_queue = kivo_message_queue_alloc(kQueueLength, sizeof(uint32_t));
    app->scene_manager = scene_manager_alloc(scenes, scene_count, context);
    app->status_lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
    app->audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));
    app->gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    app->matter = static_cast<MatterSrv*>(kivo_record_open(RECORD_MATTER));

    gui_lock(app->gui);
    GuiLayer* main_layer = gui_get_layer(app->gui, GuiLayerIdMain);
    gui_layer_add_input_callback(main_layer, gui_input_callback, app);
    Widget* front_root = gui_layer_get_root_widget(main_layer, GuiDisplayIdFront);
    app->front_window = widget_alloc(front_root);
    app->transition_overlay = transition_overlay_alloc(front_root);
    transition_overlay_set_pressed_widget(app->transition_overlay, app->front_window);

    // The back column is the navigation bar (20 high, no growth), then the back window (grow 1,
    // takes the remaining height), then the timer card, which gets no grow setting here.
    app->back_container =
        flex_layout_alloc(gui_layer_get_root_widget(main_layer, GuiDisplayIdBack), FlexLayoutTypeColumn);
    flex_layout_set_spacing(app->back_container, 2);
    Widget* container = flex_layout_get_base(app->back_container);
    app->nav_bar = nav_bar_alloc(container);
    Widget* nav_bar = nav_bar_get_base(app->nav_bar);
    widget_set_height(nav_bar, 20);
    widget_set_padding(nav_bar, 2, 2, 0, 0);
    nav_bar_set_header_image(app->nav_bar, header_image);
    flex_layout_set_child_widget_grow(app->back_container, nav_bar, 0);
    app->back_window = widget_alloc(container);
    flex_layout_set_child_widget_grow(app->back_container, app->back_window, 1);
    app->timer_card = timer_card_alloc(container);
    gui_unlock(app->gui);

    kivo_event_loop_subscribe_message_queue(app->event_loop, app->input_queue, KivoEventLoopEventIn,
                                            input_queue_callback, app);
    kivo_event_loop_subscribe_message_queue(app->event_loop, app->event_queue, KivoEventLoopEventIn,
                                            event_queue_callback, app);
    kivo_event_loop_set_custom_event_callback(app->event_loop, custom_event_callback, app);
}

void status_app_deinit(StatusApp* app) {
    // The scene manager goes first, so the current scene's exit still finds the widgets, the
    // records and the loop in place.
    scene_manager_free(app->scene_manager);

    gui_lock(app->gui);
    // The input callback is removed under the GUI lock before the queues are freed below, so the
    // GUI thread can no longer put into a freed queue.
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), gui_input_callback);
    transition_overlay_free(app->transition_overlay);
    widget_free(app->front_window);
    flex_layout_free(app->back_container);
    gui_unlock(app->gui);

    kivo_record_close(RECORD_STATUS_LIGHTS);
    kivo_record_close(RECORD_AUDIO);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_MATTER);

    // Each queue is unsubscribed before it is freed, and the loop is freed last because both
    // unsubscribes use it.
    kivo_event_loop_unsubscribe(app->event_loop, app->input_queue);
    kivo_event_loop_unsubscribe(app->event_loop, app->event_queue);
    kivo_message_queue_free(app->input_queue);
    kivo_message_queue_free(app->event_queue);
    kivo_event_loop_free(app->event_loop);
    *app = {};
}

void status_app_send_custom_event(StatusApp* app, uint32_t event) {
    // Blocks until the queue has room; a failed put is fatal. Called with the GUI lock held, this
    // could wait on an application that is itself waiting for that lock, which is why the GUI
    // thread uses the post variant.
    kivo_check(kivo_message_queue_put(app->event_queue, &event, KivoWaitForever) == KivoStatusOk);
}

void status_app_post_custom_event(StatusApp* app, uint32_t event) {
    // Sets a bit and never waits. Posting the same event again before the loop turns only sets the
    // same bit, so it is handled once.
    kivo_event_loop_set_custom_event(app->event_loop, custom_event_bit(event));
}

// Takes the GUI lock itself, like the other helpers here. Call it before the scene changes and
// status_app_start_transition at the end of the new scene's enter.
void status_app_prepare_transition(StatusApp* app, const TransitionOverlayPreset* preset) {
    gui_lock(app->gui);
    transition_overlay_set_preset(app->transition_overlay, preset);
    transition_overlay_show(app->transition_overlay);
    gui_unlock(app->gui);
}

void status_app_start_transition(StatusApp* app) {
    gui_lock(app->gui);
    transition_overlay_start(app->transition_overlay);
    gui_unlock(app->gui);
}

void status_app_push_location(StatusApp* app, const char* name) {
    kivo_check(name != nullptr);
    gui_lock(app->gui);
    nav_bar_push_location(app->nav_bar, name);
    gui_unlock(app->gui);
}

void status_app_pop_location(StatusApp* app) {
    gui_lock(app->gui);
    nav_bar_pop_location(app->nav_bar);
    gui_unlock(app->gui);
}

// The front row holds the logo, played once from its first frame, and the animated menu, whose
// choice reaches the loop through start_menu_callback. The back menu only mirrors the two entries.
void status_app_start_screen_build(StatusApp* app, StatusAppStartScreen* screen,
                                   const StatusAppStartAssets* assets) {
    gui_lock(app->gui);
    widget_set_visible(timer_card_get_base(app->timer_card), false);
    widget_set_visible(nav_bar_get_base(app->nav_bar), true);

    screen->front_layout = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    Widget* layout = flex_layout_get_base(screen->front_layout);
    screen->front_logo = anim_image_alloc(layout);
    (void)anim_image_set_source(screen->front_logo, assets->logo);
    anim_image_set_loop(screen->front_logo, false);
    anim_image_start(screen->front_logo);
    screen->front_menu = anim_menu_alloc(layout);
    (void)anim_menu_set_source(screen->front_menu, assets->menu, 120, 10);
    anim_menu_set_callback(screen->front_menu, start_menu_callback, app);

    // The back menu follows the same keys; the front one reports the choice.
    screen->back_menu = menu_alloc(app->back_window);
    // Indices 0 and 1 match the custom events the front menu posts. The back items have no
    // callbacks of their own.
    menu_add_item(screen->back_menu, "START", nullptr, assets->start_icon, 0, nullptr, nullptr);
    menu_add_item(screen->back_menu, "SETUP", nullptr, assets->setup_icon, 1, nullptr, nullptr);
    gui_unlock(app->gui);
}

void status_app_start_screen_chosen(StatusApp* app) {
    gui_lock(app->gui);
    widget_set_visible(nav_bar_get_base(app->nav_bar), false);
    widget_set_visible(timer_card_get_base(app->timer_card), true);
    timer_card_show_header(app->timer_card, false);
    timer_card_show_time(app->timer_card, false);
    gui_unlock(app->gui);
}

// Only front_layout and back_menu are freed here; front_logo and front_menu were allocated inside
// front_layout's base widget.
void status_app_start_screen_free(StatusApp* app, StatusAppStartScreen* screen) {
    gui_lock(app->gui);
    flex_layout_free(screen->front_layout);
    menu_free(screen->back_menu);
    gui_unlock(app->gui);
    *screen = {};
}

Label* status_app_centred_label(Widget* parent, const char* text) {
    Label* label = label_alloc(parent);
    Widget* base = label_get_base(label);
    // Sized to its content, so AlignCenter can place the label in the middle of the parent instead
    // of stretching it.
    widget_set_width_content(base);
    widget_set_height_content(base);
    widget_set_align(base, AlignCenter);
    label_set_text(label, text);
    return label;
}

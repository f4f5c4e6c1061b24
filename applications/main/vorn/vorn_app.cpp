// SPDX-License-Identifier: Apache-2.0
// The status timer application: start-up and shut-down, the queues of its event loop, and the helpers its
// scenes share (transitions, status lights, the Matter switch, the navigation bar).

#include "vorn_app_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"
#include "core/record.h"

#include <stdlib.h>

namespace {

constexpr uint32_t kQueueLength = 8;

TransitionOverlayPreset color_preset(uint32_t in_ms, uint32_t out_ms, Color color) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeColor;
    preset.blend_mode = TransitionOverlayBlendModeNormal;
    preset.timings = {in_ms, out_ms};
    preset.effect = TransitionOverlayEffectNone;
    preset.mask.color = color;
    return preset;
}

TransitionOverlayPreset mask_preset(TransitionOverlayBlendMode blend_mode, uint32_t in_ms, uint32_t out_ms,
                                    TransitionOverlayEffect effect, const char* path) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = blend_mode;
    preset.timings = {in_ms, out_ms};
    preset.effect = effect;
    preset.mask.file_path = path;
    return preset;
}

// By VornTransitionType.
const TransitionOverlayPreset kTransitionPresets[] = {
    color_preset(200, 200, Color{0, 0, 0, 255}),
    mask_preset(TransitionOverlayBlendModeMultiply, 340, 340, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_oval_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 250, 250, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_skip_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_red_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_green_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_done_red_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_done_green_72x16.anim"),
};

struct StatusLightsSetting {
    StatusLightsPreset preset;
    uint32_t color;
};

// By VornStatusLightsType.
constexpr StatusLightsSetting kStatusLights[] = {
    {StatusLightsPresetOff, 0},
    {StatusLightsPresetStaticColor, 0x960000},
    {StatusLightsPresetStaticColor, 0x0A9605},
};

// The custom events the GUI thread posts, as bits of the loop's custom event word: the two menu indices,
// then the key events.
constexpr uint32_t kMenuEventCount = 2;
constexpr uint32_t kFirstKeyEvent = VornCustomEventTimerToggle;
constexpr uint32_t kLastKeyEvent = VornCustomEventStartShortPressed;

uint32_t custom_event_bit(uint32_t event) {
    if (event < kMenuEventCount) {
        return 1u << event;
    }
    kivo_check(event >= kFirstKeyEvent && event <= kLastKeyEvent, "Event not posted from the GUI");
    return 1u << (kMenuEventCount + event - kFirstKeyEvent);
}

void vorn_custom_event_callback(uint32_t events, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    for (uint32_t event = 0; event < kMenuEventCount; event++) {
        if ((events & custom_event_bit(event)) != 0) {
            (void)scene_manager_handle_custom_event(app->scene_manager, event);
        }
    }
    for (uint32_t event = kFirstKeyEvent; event <= kLastKeyEvent; event++) {
        if ((events & custom_event_bit(event)) != 0) {
            (void)scene_manager_handle_custom_event(app->scene_manager, event);
        }
    }
}

void vorn_event_queue_callback(void* object, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    uint32_t event = 0;
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        (void)scene_manager_handle_custom_event(app->scene_manager, event);
    }
}

void vorn_input_queue_callback(void* object, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    InputEvent event = {};
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        if (event.key == InputKeyBack && event.type == InputTypeShort) {
            (void)scene_manager_handle_back_event(app->scene_manager);
        }
    }
}

// GUI thread, with the GUI lock held: takes Short Back presses and leaves everything else to others. The
// application's thread may be waiting for the GUI lock, so the press is queued without waiting; a press
// that finds eight others still queued is dropped.
bool vorn_gui_input_callback(const InputEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->key != InputKeyBack || event->type != InputTypeShort) {
        return false;
    }
    if (kivo_message_queue_put(app->input_queue, event, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, VORN_TAG, "Back press dropped: queue full");
    }
    return true;
}

VornApp* vorn_alloc() {
    VornApp* app = static_cast<VornApp*>(calloc(1, sizeof(VornApp)));
    app->event_loop = kivo_event_loop_alloc();
    app->input_queue = kivo_message_queue_alloc(kQueueLength, sizeof(InputEvent));
    app->event_queue = kivo_message_queue_alloc(kQueueLength, sizeof(uint32_t));
    app->engine_data_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    app->scene_manager = scene_manager_alloc(vorn_scenes, VornAppSceneIdCount, app);
    app->vorn_timer = vorn_timer_alloc();
    app->status_lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
    app->audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));
    app->gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    app->matter = static_cast<MatterSrv*>(kivo_record_open(RECORD_MATTER));

    if (vorn_settings_load(&app->settings)) {
        vorn_timer_set_config(app->vorn_timer, &app->settings.timer_config);
    } else {
        kivo_log_print_format(KivoLogLevelWarn, VORN_TAG, "Loading default settings");
        vorn_timer_get_config(app->vorn_timer, &app->settings.timer_config);
        (void)vorn_settings_save(&app->settings);
    }

    gui_lock(app->gui);
    GuiLayer* main_layer = gui_get_layer(app->gui, GuiLayerIdMain);
    gui_layer_add_input_callback(main_layer, vorn_gui_input_callback, app);
    Widget* front_root = gui_layer_get_root_widget(main_layer, GuiDisplayIdFront);
    app->front_window = widget_alloc(front_root);
    app->transition_overlay = transition_overlay_alloc(front_root);
    transition_overlay_set_pressed_widget(app->transition_overlay, app->front_window);

    app->back_container =
        flex_layout_alloc(gui_layer_get_root_widget(main_layer, GuiDisplayIdBack), FlexLayoutTypeColumn);
    flex_layout_set_spacing(app->back_container, 2);
    Widget* container = flex_layout_get_base(app->back_container);
    app->nav_bar = nav_bar_alloc(container);
    Widget* nav_bar = nav_bar_get_base(app->nav_bar);
    widget_set_height(nav_bar, 20);
    widget_set_padding(nav_bar, 2, 2, 0, 0);
    nav_bar_set_header_image(app->nav_bar, VORN_IMAGES "header_vorn_39x16.bin");
    flex_layout_set_child_widget_grow(app->back_container, nav_bar, 0);
    app->back_window = widget_alloc(container);
    flex_layout_set_child_widget_grow(app->back_container, app->back_window, 1);
    app->timer_card = timer_card_alloc(container);
    gui_unlock(app->gui);

    kivo_event_loop_subscribe_message_queue(app->event_loop, app->input_queue, KivoEventLoopEventIn,
                                            vorn_input_queue_callback, app);
    kivo_event_loop_subscribe_message_queue(app->event_loop, app->event_queue, KivoEventLoopEventIn,
                                            vorn_event_queue_callback, app);
    kivo_event_loop_set_custom_event_callback(app->event_loop, vorn_custom_event_callback, app);

    scene_manager_next_scene(app->scene_manager, VornAppSceneIdStart);
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    vorn_set_matter(app, false);
    return app;
}

void vorn_free(VornApp* app) {
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    vorn_set_matter(app, false);
    scene_manager_free(app->scene_manager);
    vorn_timer_free(app->vorn_timer);

    gui_lock(app->gui);
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), vorn_gui_input_callback);
    transition_overlay_free(app->transition_overlay);
    widget_free(app->front_window);
    flex_layout_free(app->back_container);
    gui_unlock(app->gui);

    kivo_record_close(RECORD_STATUS_LIGHTS);
    kivo_record_close(RECORD_AUDIO);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_MATTER);

    kivo_event_loop_unsubscribe(app->event_loop, app->input_queue);
    kivo_event_loop_unsubscribe(app->event_loop, app->event_queue);
    kivo_message_queue_free(app->input_queue);
    kivo_message_queue_free(app->event_queue);
    kivo_mutex_free(app->engine_data_mutex);
    kivo_event_loop_free(app->event_loop);
    free(app);
}

} // namespace

// By VornTimerBarType.
const TimerBarPreset vorn_timer_bar_presets[] = {
    {VORN_ANIMATIONS "progress_bar_vorn_71x1.anim", Color{0x00, 0x00, 0x4A, 0xFF}},
    {VORN_ANIMATIONS "progress_bar_rest_71x1.anim", Color{0x28, 0x3B, 0x00, 0xFF}},
};

const TimerIndicatorAnimSources vorn_timer_indicator_anim_sources = {
    {
        VORN_ANIMATIONS "vorn_label_40x14.anim",
        VORN_ANIMATIONS "rest_label_40x14.anim",
        VORN_ANIMATIONS "vorn_label_70x14.anim",
        VORN_ANIMATIONS "rest_label_70x14.anim",
    },
    {VORN_ANIMATIONS "vorn_label_transition_70x14.anim"},
};

void vorn_send_custom_event(VornApp* app, uint32_t event) {
    kivo_check(kivo_message_queue_put(app->event_queue, &event, KivoWaitForever) == KivoStatusOk);
}

void vorn_post_custom_event(VornApp* app, uint32_t event) {
    kivo_event_loop_set_custom_event(app->event_loop, custom_event_bit(event));
}

void vorn_prepare_transition(VornApp* app, VornTransitionType type) {
    kivo_check(type <= VornTransitionTypeRestDone, "Bad transition type");
    gui_lock(app->gui);
    transition_overlay_set_preset(app->transition_overlay, &kTransitionPresets[type]);
    transition_overlay_show(app->transition_overlay);
    gui_unlock(app->gui);
}

void vorn_start_transition(VornApp* app) {
    gui_lock(app->gui);
    transition_overlay_start(app->transition_overlay);
    gui_unlock(app->gui);
}

void vorn_set_status_lights(VornApp* app, VornStatusLightsType type) {
    kivo_check(type <= VornStatusLightsTypeRest, "Bad status lights type");
    status_lights_run_preset(app->status_lights, kStatusLights[type].preset, kStatusLights[type].color);
}

void vorn_set_matter(VornApp* app, bool state) {
    matter_set_switch_state(app->matter, state);
}

void vorn_push_location(VornApp* app, const char* name) {
    kivo_check(name != nullptr);
    gui_lock(app->gui);
    nav_bar_push_location(app->nav_bar, name);
    gui_unlock(app->gui);
}

void vorn_pop_location(VornApp* app) {
    gui_lock(app->gui);
    nav_bar_pop_location(app->nav_bar);
    gui_unlock(app->gui);
}

int32_t vorn_app(void* arg) {
    (void)arg;
    VornApp* app = vorn_alloc();
    kivo_event_loop_run(app->event_loop);
    vorn_free(app);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The custom status application: the status timer's start menu and timer card around one fixed keep-out
// status. Choosing Start shows the keep-out animation with the status lights red and the Matter switch on
// until Back. No engine, no settings file.

#include "applications_entries.h"

#include "anim_image.h"
#include "anim_menu.h"
#include "audio.h"
#include "desktop.h"
#include "flex_layout.h"
#include "gui.h"
#include "label.h"
#include "matter.h"
#include "menu.h"
#include "nav_bar.h"
#include "scene_manager.h"
#include "status_lights.h"
#include "timer_card.h"
#include "timer_indicator.h"
#include "transition_overlay.h"

#include "core/check.h"
#include "core/event_loop.h"
#include "core/log.h"
#include "core/message_queue.h"
#include "core/record.h"

#include <stdlib.h>

#define CUSTOM_TAG "Custom"
#define CUSTOM_ANIMATIONS "/ext/apps_assets/custom/animations/"
#define CUSTOM_IMAGES "/ext/apps_assets/custom/images/"

namespace {

constexpr uint32_t kQueueLength = 8;

enum CustomAppSceneId : uint32_t {
    CustomAppSceneIdStart = 0,
    CustomAppSceneIdTimer = 1,
    CustomAppSceneIdSetup = 2,
    CustomAppSceneIdSetupTheme = 3,
    CustomAppSceneIdCount = 4,
};

enum CustomTransitionType : uint8_t {
    CustomTransitionTypeDefault = 0,
    CustomTransitionTypeSelect = 1,
};

enum CustomStatusLightsType : uint8_t {
    CustomStatusLightsTypeOff = 0,
    CustomStatusLightsTypeWork = 1,
};

struct CustomSceneStartData {
    FlexLayout* front_layout;
    AnimImage* front_logo;
    AnimMenu* front_menu;
    Menu* back_menu;
};

struct CustomSceneTimerData {
    FlexLayout* front_flex;
    TimerIndicator* timer_indicator;
};

struct CustomSceneSetupData {
    Menu* front_menu;
    Menu* back_menu;
};

struct CustomSceneSetupThemeData {
    Label* front_label;
    Label* back_label;
};

struct CustomApp {
    KivoEventLoop* event_loop;
    KivoMessageQueue* input_queue; // Back key presses forwarded from the GUI
    KivoMessageQueue* event_queue; // uint32 custom events
    SceneManager* scene_manager;
    StatusLights* status_lights;
    Audio* audio;
    Gui* gui;
    Desktop* desktop;
    MatterSrv* matter;
    Widget* front_window;
    FlexLayout* back_container;
    Widget* back_window;
    TransitionOverlay* transition_overlay;
    TimerCard* timer_card;
    NavBar* nav_bar;
};

TransitionOverlayPreset select_preset() {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = TransitionOverlayBlendModeAdd;
    preset.timings = {100, 1000};
    preset.effect = TransitionOverlayEffectPress;
    preset.mask.file_path = CUSTOM_ANIMATIONS "transition_select_72x16.anim";
    return preset;
}

TransitionOverlayPreset default_preset() {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeColor;
    preset.blend_mode = TransitionOverlayBlendModeNormal;
    preset.timings = {200, 200};
    preset.effect = TransitionOverlayEffectNone;
    preset.mask.color = Color{0, 0, 0, 255};
    return preset;
}

// By CustomTransitionType.
const TransitionOverlayPreset kTransitionPresets[] = {default_preset(), select_preset()};

// Only WorkBig is ever shown; the other names point at no file.
const TimerIndicatorAnimSources kIndicatorSources = {
    {
        CUSTOM_ANIMATIONS "NULL_WORK",
        CUSTOM_ANIMATIONS "NULL_REST",
        CUSTOM_ANIMATIONS "keepout_label_72x16.anim",
        CUSTOM_ANIMATIONS "NULL_REST_BIG",
    },
    {CUSTOM_ANIMATIONS "custom_label_transition_70x14.anim"},
};

// ---- Helpers
// -----------------------------------------------------------------------------------------------

template <typename T>
T* scene_data(CustomApp* app, CustomAppSceneId id) {
    return static_cast<T*>(scene_manager_get_scene_data(app->scene_manager, id));
}

// GUI thread, with the GUI lock held: the application may be waiting for that lock, so the event goes to the
// loop as a custom-event bit rather than through a queue that could be full. Only menu indices come this way.
void custom_post_custom_event(CustomApp* app, uint32_t event) {
    kivo_check(event < 32);
    kivo_event_loop_set_custom_event(app->event_loop, 1u << event);
}

void custom_prepare_transition(CustomApp* app, CustomTransitionType type) {
    kivo_check(type <= CustomTransitionTypeSelect, "Bad transition type");
    gui_lock(app->gui);
    transition_overlay_set_preset(app->transition_overlay, &kTransitionPresets[type]);
    transition_overlay_show(app->transition_overlay);
    gui_unlock(app->gui);
}

void custom_start_transition(CustomApp* app) {
    gui_lock(app->gui);
    transition_overlay_start(app->transition_overlay);
    gui_unlock(app->gui);
}

void custom_set_status_lights(CustomApp* app, CustomStatusLightsType type) {
    kivo_check(type <= CustomStatusLightsTypeWork, "Bad status lights type");
    if (type == CustomStatusLightsTypeWork) {
        status_lights_run_preset(app->status_lights, StatusLightsPresetStaticColor, 0x960000);
    } else {
        status_lights_run_preset(app->status_lights, StatusLightsPresetOff, 0);
    }
}

void custom_push_location(CustomApp* app, const char* name) {
    gui_lock(app->gui);
    nav_bar_push_location(app->nav_bar, name);
    gui_unlock(app->gui);
}

void custom_pop_location(CustomApp* app) {
    gui_lock(app->gui);
    nav_bar_pop_location(app->nav_bar);
    gui_unlock(app->gui);
}

Label* centred_label(Widget* parent, const char* text) {
    Label* label = label_alloc(parent);
    Widget* base = label_get_base(label);
    widget_set_width_content(base);
    widget_set_height_content(base);
    widget_set_align(base, AlignCenter);
    label_set_text(label, text);
    return label;
}

// GUI thread.
void menu_index_callback(void* context, uint32_t index) {
    custom_post_custom_event(static_cast<CustomApp*>(context), index);
}

void anim_menu_index_callback(uint32_t index, void* context) {
    custom_post_custom_event(static_cast<CustomApp*>(context), index);
}

// ---- Start
// --------------------------------------------------------------------------------------------------

void custom_scene_start_on_enter(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneStartData>(app, CustomAppSceneIdStart);
    gui_lock(app->gui);
    widget_set_visible(timer_card_get_base(app->timer_card), false);
    widget_set_visible(nav_bar_get_base(app->nav_bar), true);
    data->front_layout = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    Widget* layout = flex_layout_get_base(data->front_layout);
    data->front_logo = anim_image_alloc(layout);
    (void)anim_image_set_source(data->front_logo, CUSTOM_ANIMATIONS "start_logo_custom_41x16.anim");
    anim_image_set_loop(data->front_logo, false);
    anim_image_start(data->front_logo);
    data->front_menu = anim_menu_alloc(layout);
    (void)anim_menu_set_source(data->front_menu, CUSTOM_ANIMATIONS "start_menu_31x16.anim", 120, 10);
    anim_menu_set_callback(data->front_menu, anim_menu_index_callback, app);
    data->back_menu = menu_alloc(app->back_window);
    menu_add_item(data->back_menu, "START", nullptr, CUSTOM_IMAGES "start_12x12.bin", 0, nullptr, nullptr);
    menu_add_item(data->back_menu, "SETUP", nullptr, CUSTOM_IMAGES "setup_12x12.bin", 1, nullptr, nullptr);
    gui_unlock(app->gui);
    custom_start_transition(app);
}

bool custom_scene_start_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    if (event->event == 0) {
        gui_lock(app->gui);
        widget_set_visible(nav_bar_get_base(app->nav_bar), false);
        widget_set_visible(timer_card_get_base(app->timer_card), true);
        timer_card_show_header(app->timer_card, false);
        timer_card_show_time(app->timer_card, false);
        gui_unlock(app->gui);
        custom_prepare_transition(app, CustomTransitionTypeSelect);
        scene_manager_next_scene(app->scene_manager, CustomAppSceneIdTimer);
        return true;
    }
    if (event->event == 1) {
        custom_push_location(app, "SETUP");
        scene_manager_next_scene(app->scene_manager, CustomAppSceneIdSetup);
        return true;
    }
    return false;
}

void custom_scene_start_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneStartData>(app, CustomAppSceneIdStart);
    gui_lock(app->gui);
    flex_layout_free(data->front_layout);
    menu_free(data->back_menu);
    gui_unlock(app->gui);
    *data = {};
}

// ---- Timer: the keep-out status
// ------------------------------------------------------------------------------

// GUI thread: the keys other than Back mean nothing here, and are left to others.
bool timer_input_callback(const InputEvent*, void*) {
    return false;
}

void custom_scene_timer_on_enter(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneTimerData>(app, CustomAppSceneIdTimer);
    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), timer_input_callback, app);
    data->front_flex = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    flex_layout_set_spacing(data->front_flex, 2);
    data->timer_indicator = timer_indicator_alloc(flex_layout_get_base(data->front_flex));
    timer_indicator_set_anim_sources(data->timer_indicator, &kIndicatorSources);
    widget_set_visible(timer_card_get_base(app->timer_card), true);
    timer_card_show_header(app->timer_card, true);
    gui_unlock(app->gui);

    custom_set_status_lights(app, CustomStatusLightsTypeWork);
    matter_set_switch_state(app->matter, true);
    gui_lock(app->gui);
    timer_indicator_set_state(data->timer_indicator, TimerIndicatorStateWorkBig);
    gui_unlock(app->gui);
    custom_start_transition(app);
}

bool custom_scene_timer_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    if (event->type != SceneManagerEventTypeBack) {
        return false;
    }
    custom_prepare_transition(app, CustomTransitionTypeDefault);
    (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, CustomAppSceneIdStart);
    return true;
}

void custom_scene_timer_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneTimerData>(app, CustomAppSceneIdTimer);
    custom_set_status_lights(app, CustomStatusLightsTypeOff);
    matter_set_switch_state(app->matter, false);
    gui_lock(app->gui);
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), timer_input_callback);
    timer_card_show_header(app->timer_card, false);
    timer_card_show_time(app->timer_card, false);
    flex_layout_free(data->front_flex);
    gui_unlock(app->gui);
    *data = {};
}

// ---- Setup and SetupTheme
// ------------------------------------------------------------------------------------

void custom_scene_setup_on_enter(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneSetupData>(app, CustomAppSceneIdSetup);
    gui_lock(app->gui);
    data->front_menu = menu_alloc(app->front_window);
    menu_add_item(data->front_menu, "Theme", "", CUSTOM_IMAGES "theme_8x8.bin", 0, menu_index_callback, app);
    data->back_menu = menu_alloc(app->back_window);
    menu_add_item(data->back_menu, "THEME", "", CUSTOM_IMAGES "theme_12x12.bin", 0, nullptr, nullptr);
    gui_unlock(app->gui);
}

bool custom_scene_setup_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        custom_pop_location(app);
        return false;
    }
    if (event->type == SceneManagerEventTypeCustom && event->event == 0) {
        custom_push_location(app, "THEME");
        scene_manager_next_scene(app->scene_manager, CustomAppSceneIdSetupTheme);
        return true;
    }
    return false;
}

void custom_scene_setup_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneSetupData>(app, CustomAppSceneIdSetup);
    gui_lock(app->gui);
    menu_free(data->front_menu);
    menu_free(data->back_menu);
    gui_unlock(app->gui);
    *data = {};
}

void custom_scene_setup_theme_on_enter(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneSetupThemeData>(app, CustomAppSceneIdSetupTheme);
    gui_lock(app->gui);
    data->front_label = centred_label(app->front_window, "Not Implemented");
    data->back_label = centred_label(app->back_window, "Not Implemented");
    gui_unlock(app->gui);
}

bool custom_scene_setup_theme_on_event(const SceneManagerEvent* event, void* context) {
    if (event->type == SceneManagerEventTypeBack) {
        custom_pop_location(static_cast<CustomApp*>(context));
    }
    return false;
}

void custom_scene_setup_theme_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneSetupThemeData>(app, CustomAppSceneIdSetupTheme);
    gui_lock(app->gui);
    label_free(data->front_label);
    label_free(data->back_label);
    gui_unlock(app->gui);
    *data = {};
}

const Scene kCustomScenes[CustomAppSceneIdCount] = {
    {custom_scene_start_on_enter, custom_scene_start_on_exit, custom_scene_start_on_event,
     sizeof(CustomSceneStartData)},
    {custom_scene_timer_on_enter, custom_scene_timer_on_exit, custom_scene_timer_on_event,
     sizeof(CustomSceneTimerData)},
    {custom_scene_setup_on_enter, custom_scene_setup_on_exit, custom_scene_setup_on_event,
     sizeof(CustomSceneSetupData)},
    {custom_scene_setup_theme_on_enter, custom_scene_setup_theme_on_exit, custom_scene_setup_theme_on_event,
     sizeof(CustomSceneSetupThemeData)},
};

// ---- The application
// -----------------------------------------------------------------------------------------

void custom_custom_event_callback(uint32_t events, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    for (uint32_t event = 0; event < 32; event++) {
        if ((events & (1u << event)) != 0) {
            (void)scene_manager_handle_custom_event(app->scene_manager, event);
        }
    }
}

void custom_event_queue_callback(void* object, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    uint32_t event = 0;
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        (void)scene_manager_handle_custom_event(app->scene_manager, event);
    }
}

void custom_input_queue_callback(void* object, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    InputEvent event = {};
    while (kivo_message_queue_get(static_cast<KivoMessageQueue*>(object), &event, 0) == KivoStatusOk) {
        if (event.key == InputKeyBack && event.type == InputTypeShort) {
            (void)scene_manager_handle_back_event(app->scene_manager);
        }
    }
}

// GUI thread, with the GUI lock held: Short Back presses are queued without waiting (a press that finds eight
// others still queued is dropped); everything else is left to others.
bool custom_gui_input_callback(const InputEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    if (event->key != InputKeyBack || event->type != InputTypeShort) {
        return false;
    }
    if (kivo_message_queue_put(app->input_queue, event, 0) != KivoStatusOk) {
        kivo_log_print_format(KivoLogLevelWarn, CUSTOM_TAG, "Back press dropped: queue full");
    }
    return true;
}

CustomApp* custom_alloc() {
    CustomApp* app = static_cast<CustomApp*>(calloc(1, sizeof(CustomApp)));
    app->event_loop = kivo_event_loop_alloc();
    app->input_queue = kivo_message_queue_alloc(kQueueLength, sizeof(InputEvent));
    app->event_queue = kivo_message_queue_alloc(kQueueLength, sizeof(uint32_t));
    app->scene_manager = scene_manager_alloc(kCustomScenes, CustomAppSceneIdCount, app);
    app->status_lights = static_cast<StatusLights*>(kivo_record_open(RECORD_STATUS_LIGHTS));
    app->audio = static_cast<Audio*>(kivo_record_open(RECORD_AUDIO));
    app->gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
    app->desktop = static_cast<Desktop*>(kivo_record_open(RECORD_DESKTOP));
    app->matter = static_cast<MatterSrv*>(kivo_record_open(RECORD_MATTER));

    gui_lock(app->gui);
    GuiLayer* main_layer = gui_get_layer(app->gui, GuiLayerIdMain);
    gui_layer_add_input_callback(main_layer, custom_gui_input_callback, app);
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
    nav_bar_set_header_image(app->nav_bar, CUSTOM_IMAGES "header_custom_42x16.bin");
    flex_layout_set_child_widget_grow(app->back_container, nav_bar, 0);
    app->back_window = widget_alloc(container);
    flex_layout_set_child_widget_grow(app->back_container, app->back_window, 1);
    app->timer_card = timer_card_alloc(container);
    gui_unlock(app->gui);

    kivo_event_loop_subscribe_message_queue(app->event_loop, app->input_queue, KivoEventLoopEventIn,
                                            custom_input_queue_callback, app);
    kivo_event_loop_subscribe_message_queue(app->event_loop, app->event_queue, KivoEventLoopEventIn,
                                            custom_event_queue_callback, app);
    kivo_event_loop_set_custom_event_callback(app->event_loop, custom_custom_event_callback, app);

    scene_manager_next_scene(app->scene_manager, CustomAppSceneIdStart);
    custom_set_status_lights(app, CustomStatusLightsTypeOff);
    matter_set_switch_state(app->matter, false);
    return app;
}

void custom_free(CustomApp* app) {
    custom_set_status_lights(app, CustomStatusLightsTypeOff);
    matter_set_switch_state(app->matter, false);
    scene_manager_free(app->scene_manager);

    gui_lock(app->gui);
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), custom_gui_input_callback);
    transition_overlay_free(app->transition_overlay);
    widget_free(app->front_window);
    flex_layout_free(app->back_container);
    gui_unlock(app->gui);

    kivo_record_close(RECORD_STATUS_LIGHTS);
    kivo_record_close(RECORD_AUDIO);
    kivo_record_close(RECORD_GUI);
    kivo_record_close(RECORD_DESKTOP);
    kivo_record_close(RECORD_MATTER);

    kivo_event_loop_unsubscribe(app->event_loop, app->input_queue);
    kivo_event_loop_unsubscribe(app->event_loop, app->event_queue);
    kivo_message_queue_free(app->input_queue);
    kivo_message_queue_free(app->event_queue);
    kivo_event_loop_free(app->event_loop);
    free(app);
}

} // namespace

int32_t custom_app(void* arg) {
    (void)arg;
    CustomApp* app = custom_alloc();
    kivo_event_loop_run(app->event_loop);
    custom_free(app);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The custom status application: the status timer's start menu and timer card around one fixed keep-out
// status. Choosing Start shows the keep-out animation with the status lights red and the Matter switch on
// until Back. No engine, no settings file.

#include "applications_entries.h"

#include "desktop.h"
#include "status_app.h"
#include "timer_indicator.h"

#include "core/check.h"
#include "core/record.h"

#include <stdlib.h>

// Path prefixes joined to file names by string-literal concatenation. For example,
// CUSTOM_ANIMATIONS "keepout_label_72x16.anim" becomes one literal naming that file in the
// animations folder.
#define CUSTOM_ANIMATIONS "/ext/apps_assets/custom/animations/"
#define CUSTOM_IMAGES "/ext/apps_assets/custom/images/"

namespace {

// The scene ids double as indexes into kCustomScenes, and Count sizes that array. A new scene
// needs its id here and its row at the same position there.
enum CustomAppSceneId : uint32_t {
    CustomAppSceneIdStart = 0,
    CustomAppSceneIdTimer = 1,
    CustomAppSceneIdSetup = 2,
    CustomAppSceneIdSetupTheme = 3,
    CustomAppSceneIdCount = 4,
};

// Indexes kTransitionPresets: Default (0) picks default_preset and Select (1) picks select_preset.
// A value added here also needs a row there and a higher bound in custom_prepare_transition.
enum CustomTransitionType : uint8_t {
    CustomTransitionTypeDefault = 0,
    CustomTransitionTypeSelect = 1,
};

// Off and Work are the only values custom_set_status_lights accepts; its check rejects anything
// above Work.
enum CustomStatusLightsType : uint8_t {
    CustomStatusLightsTypeOff = 0,
    CustomStatusLightsTypeWork = 1,
};

// An empty subclass of the shared start-screen state. Its scene-data block is therefore the size
// of StatusAppStartScreen, and the status_app start-screen calls can take it directly.
struct CustomSceneStartData : StatusAppStartScreen {};

// Filled in by the timer scene's on_enter and reset to all-null by its on_exit.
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

// As the status timer's record without the engine and the settings, plus the record "desktop".
struct CustomApp : StatusApp {
    // Opened in custom_alloc and closed in custom_free, so the record is held for the whole life
    // of the application.
    Desktop* desktop;
};

// The transition played on choosing Start: a mask overlay read from an animation file, blended
// additively, with the press effect and timings of 100 and 1000.
TransitionOverlayPreset select_preset() {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = TransitionOverlayBlendModeAdd;
    preset.timings = {100, 1000};
    preset.effect = TransitionOverlayEffectPress;
    preset.mask.file_path = CUSTOM_ANIMATIONS "transition_select_72x16.anim";
    return preset;
}

// The transition played on Back from the timer: a plain opaque black colour overlay with normal
// blending, timings of 200 and 200, and no effect.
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
    // Casts the scene manager's per-scene block to the caller's type. T must be the struct whose
    // size the matching row of kCustomScenes gives; for example, CustomAppSceneIdTimer pairs with
    // CustomSceneTimerData.
    return static_cast<T*>(scene_manager_get_scene_data(app->scene_manager, id));
}

void custom_prepare_transition(CustomApp* app, CustomTransitionType type) {
    // Checked before indexing, because kTransitionPresets has only two rows; type 2 would read
    // past its end.
    kivo_check(type <= CustomTransitionTypeSelect, "Bad transition type");
    status_app_prepare_transition(app, &kTransitionPresets[type]);
}

// Work lights a static colour of 0x960000, which is red 0x96 with green and blue at 0, the value
// the tests look for. Off turns the lights out with a colour of 0.
void custom_set_status_lights(CustomApp* app, CustomStatusLightsType type) {
    kivo_check(type <= CustomStatusLightsTypeWork, "Bad status lights type");
    if (type == CustomStatusLightsTypeWork) {
        status_lights_run_preset(app->status_lights, StatusLightsPresetStaticColor, 0x960000);
    } else {
        status_lights_run_preset(app->status_lights, StatusLightsPresetOff, 0);
    }
}

// GUI thread.
void menu_index_callback(void* context, uint32_t index) {
    // The menu item's index becomes the custom event number. The setup menu's only item has index
    // 0, which custom_scene_setup_on_event reads as Theme.
    status_app_post_custom_event(static_cast<CustomApp*>(context), index);
}

// In order: the start logo animation, the start menu animation, and two 12x12 icons for Start and
// Setup.
const StatusAppStartAssets kStartAssets = {
    CUSTOM_ANIMATIONS "start_logo_custom_41x16.anim",
    CUSTOM_ANIMATIONS "start_menu_31x16.anim",
    CUSTOM_IMAGES "start_12x12.bin",
    CUSTOM_IMAGES "setup_12x12.bin",
};

// ---- Start
// --------------------------------------------------------------------------------------------------

void custom_scene_start_on_enter(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    status_app_start_screen_build(app, scene_data<CustomSceneStartData>(app, CustomAppSceneIdStart),
                                  &kStartAssets);
    // Plays whatever transition the leaving scene prepared. The Back path from the timer prepares
    // the default preset before switching here.
    status_app_start_transition(app);
}

bool custom_scene_start_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    // Back is reported handled here, so the scene manager takes no default Back action on the
    // start screen.
    if (event->type == SceneManagerEventTypeBack) {
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    // Custom event 0 is Start. The select transition is prepared before next_scene so the timer
    // scene's on_enter can start it.
    if (event->event == 0) {
        status_app_start_screen_chosen(app);
        custom_prepare_transition(app, CustomTransitionTypeSelect);
        scene_manager_next_scene(app->scene_manager, CustomAppSceneIdTimer);
        return true;
    }
    // Custom event 1 is Setup. Only the location is pushed; no transition is prepared on this
    // path.
    if (event->event == 1) {
        status_app_push_location(app, "SETUP");
        scene_manager_next_scene(app->scene_manager, CustomAppSceneIdSetup);
        return true;
    }
    return false;
}

void custom_scene_start_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    status_app_start_screen_free(app, scene_data<CustomSceneStartData>(app, CustomAppSceneIdStart));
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
    // All widget building and the input-callback registration happen under one GUI lock, so the
    // GUI thread never sees a half-built screen. The indicator sits inside the front flex row,
    // which has 2 of spacing.
    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), timer_input_callback, app);
    data->front_flex = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    flex_layout_set_spacing(data->front_flex, 2);
    data->timer_indicator = timer_indicator_alloc(flex_layout_get_base(data->front_flex));
    timer_indicator_set_anim_sources(data->timer_indicator, &kIndicatorSources);
    widget_set_visible(timer_card_get_base(app->timer_card), true);
    timer_card_show_header(app->timer_card, true);
    gui_unlock(app->gui);

    // The lights go red and the Matter switch goes on outside the GUI lock. The indicator is then
    // set to WorkBig, the only state kIndicatorSources gives a real file for.
    custom_set_status_lights(app, CustomStatusLightsTypeWork);
    matter_set_switch_state(app->matter, true);
    gui_lock(app->gui);
    timer_indicator_set_state(data->timer_indicator, TimerIndicatorStateWorkBig);
    gui_unlock(app->gui);
    status_app_start_transition(app);
}

bool custom_scene_timer_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    // Only Back leaves this scene. Every other event returns false and is left alone, which keeps
    // the keep-out status showing, as the tests check.
    if (event->type != SceneManagerEventTypeBack) {
        return false;
    }
    // The default transition is prepared before switching back so the start scene's on_enter plays
    // it.
    custom_prepare_transition(app, CustomTransitionTypeDefault);
    (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, CustomAppSceneIdStart);
    return true;
}

void custom_scene_timer_on_exit(void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    auto* data = scene_data<CustomSceneTimerData>(app, CustomAppSceneIdTimer);
    // Undoes on_enter: the lights and the Matter switch go off first, then the input callback,
    // header, time display and front flex row are taken down under the lock.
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
    // Only the front menu item carries a callback. The back-display item is a mirror with no
    // callback, so selections arrive solely from the front menu with index 0.
    data->front_menu = menu_alloc(app->front_window);
    menu_add_item(data->front_menu, "Theme", "", CUSTOM_IMAGES "theme_8x8.bin", 0, menu_index_callback, app);
    data->back_menu = menu_alloc(app->back_window);
    menu_add_item(data->back_menu, "THEME", "", CUSTOM_IMAGES "theme_12x12.bin", 0, nullptr, nullptr);
    gui_unlock(app->gui);
}

bool custom_scene_setup_on_event(const SceneManagerEvent* event, void* context) {
    CustomApp* app = static_cast<CustomApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        // Pops "SETUP" and returns false, so the scene manager's own Back handling leaves this
        // scene for the start screen.
        status_app_pop_location(app);
        return false;
    }
    // Event 0 is the front menu's Theme item; its location is pushed before the scene change,
    // matching the pop on Back there.
    if (event->type == SceneManagerEventTypeCustom && event->event == 0) {
        status_app_push_location(app, "THEME");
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
    // A placeholder page: the same text, centred on both displays.
    data->front_label = status_app_centred_label(app->front_window, "Not Implemented");
    data->back_label = status_app_centred_label(app->back_window, "Not Implemented");
    gui_unlock(app->gui);
}

bool custom_scene_setup_theme_on_event(const SceneManagerEvent* event, void* context) {
    // Pops "THEME" and returns false, so the scene manager's default Back handling returns to
    // Setup.
    if (event->type == SceneManagerEventTypeBack) {
        status_app_pop_location(static_cast<CustomApp*>(context));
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

// Rows follow the scene-id order, each giving on_enter, on_exit, on_event and the size of the
// scene's data block.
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

CustomApp* custom_alloc() {
    // calloc zeroes the whole struct, so every pointer starts null before status_app_init fills in
    // the shared fields with the scene table, this app as the context, and the header image.
    CustomApp* app = static_cast<CustomApp*>(calloc(1, sizeof(CustomApp)));
    status_app_init(app, kCustomScenes, CustomAppSceneIdCount, app, CUSTOM_IMAGES "header_custom_42x16.bin");
    app->desktop = static_cast<Desktop*>(kivo_record_open(RECORD_DESKTOP));
    // Entering Start before the lights and switch are set. Both are still forced off here, so the
    // app starts from the all-off state the tests expect.
    scene_manager_next_scene(app->scene_manager, CustomAppSceneIdStart);
    custom_set_status_lights(app, CustomStatusLightsTypeOff);
    matter_set_switch_state(app->matter, false);
    return app;
}

void custom_free(CustomApp* app) {
    // Lights and switch are turned off again before deinit, covering an exit straight from the
    // timer scene. The desktop record is closed after deinit and before the memory is freed.
    custom_set_status_lights(app, CustomStatusLightsTypeOff);
    matter_set_switch_state(app->matter, false);
    status_app_deinit(app);
    kivo_record_close(RECORD_DESKTOP);
    free(app);
}

} // namespace

// Runs the event loop on the calling thread until the loop ends, then tears down. The thread
// argument is ignored and the result is always 0.
int32_t custom_app(void* arg) {
    (void)arg;
    CustomApp* app = custom_alloc();
    kivo_event_loop_run(app->event_loop);
    custom_free(app);
    return 0;
}

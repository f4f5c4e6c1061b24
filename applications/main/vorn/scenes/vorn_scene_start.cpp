// SPDX-License-Identifier: Apache-2.0
// Start: the logo and a two-entry menu on the front, the same menu on the back. Start goes to the timer
// (through the overview in Interval mode), Setup to the setup menu.

#include "../vorn_app_i.h"

namespace {

// Compared against the custom event value in on_event to tell the two menu entries apart.
enum StartMenuIndex : uint32_t {
    StartMenuIndexStart = 0,
    StartMenuIndexSetup = 1,
};

// The four assets handed to status_app_start_screen_build: the logo and menu animations, then the
// Start and Setup icons.
const StatusAppStartAssets kStartAssets = {
    VORN_ANIMATIONS "start_logo_41x16.anim",
    VORN_ANIMATIONS "start_menu_31x16.anim",
    VORN_IMAGES "start_12x12.bin",
    VORN_IMAGES "setup_12x12.bin",
};

VornSceneStartData* start_data(VornApp* app) {
    return static_cast<VornSceneStartData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdStart));
}

} // namespace

void vorn_scene_start_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    // The shared start-screen helper builds both displays from this scene's data.
    status_app_start_screen_build(app, start_data(app), &kStartAssets);
    vorn_start_transition(app);
}

bool vorn_scene_start_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    // Back is reported as handled, so the scene manager does not leave the start scene from here.
    if (event->type == SceneManagerEventTypeBack) {
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    if (event->event == StartMenuIndexStart) {
        // The helper is told about the choice before the transition is prepared and the next scene
        // is pushed.
        status_app_start_screen_chosen(app);
        vorn_prepare_transition(app, VornTransitionTypeSelect);
        VornTimerConfig config = {};
        vorn_timer_get_config(app->vorn_timer, &config);
        // The mode is read from the engine when Start is chosen, so a mode just saved by
        // SetupTimer applies. Interval goes through the overview first, and every other mode goes
        // straight to the timer.
        scene_manager_next_scene(app->scene_manager, config.mode == VornTimerModeInterval
                                                         ? VornAppSceneIdOverview
                                                         : VornAppSceneIdTimer);
        return true;
    }
    if (event->event == StartMenuIndexSetup) {
        // Pushed here and popped by the setup scene's Back handler.
        vorn_push_location(app, "SETUP");
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdSetup);
        return true;
    }
    return false;
}

void vorn_scene_start_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    // Frees what status_app_start_screen_build created in this scene's data.
    status_app_start_screen_free(app, start_data(app));
}

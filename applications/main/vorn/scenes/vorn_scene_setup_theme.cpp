// SPDX-License-Identifier: Apache-2.0
// SetupTheme: themes are not offered yet; the scene says so on both displays.

#include "../vorn_app_i.h"

namespace {

// Returns the SetupTheme block in which on_enter stores the two labels.
VornSceneSetupThemeData* setup_theme_data(VornApp* app) {
    return static_cast<VornSceneSetupThemeData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdSetupTheme));
}

} // namespace

void vorn_scene_setup_theme_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupThemeData* data = setup_theme_data(app);
    gui_lock(app->gui);
    // One centred label per display, both built under the GUI lock.
    data->front_label = status_app_centred_label(app->front_window, "Not Implemented");
    data->back_label = status_app_centred_label(app->back_window, "Not Implemented");
    gui_unlock(app->gui);
}

bool vorn_scene_setup_theme_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        // Pops the "THEME" location pushed by the setup menu, then returns false so the scene
        // manager goes back.
        vorn_pop_location(app);
    }
    return false;
}

void vorn_scene_setup_theme_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupThemeData* data = setup_theme_data(app);
    gui_lock(app->gui);
    // Both labels are freed under the GUI lock before the data is zeroed.
    label_free(data->front_label);
    label_free(data->back_label);
    gui_unlock(app->gui);
    *data = {};
}

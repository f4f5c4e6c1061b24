// SPDX-License-Identifier: Apache-2.0
// SetupTheme: themes are not offered yet; the scene says so on both displays.

#include "../vorn_app_i.h"

namespace {

VornSceneSetupThemeData* setup_theme_data(VornApp* app) {
    return static_cast<VornSceneSetupThemeData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdSetupTheme));
}

Label* centred_label(Widget* parent) {
    Label* label = label_alloc(parent);
    Widget* base = label_get_base(label);
    widget_set_width_content(base);
    widget_set_height_content(base);
    widget_set_align(base, AlignCenter);
    label_set_text(label, "Not Implemented");
    return label;
}

} // namespace

void vorn_scene_setup_theme_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupThemeData* data = setup_theme_data(app);
    gui_lock(app->gui);
    data->front_label = centred_label(app->front_window);
    data->back_label = centred_label(app->back_window);
    gui_unlock(app->gui);
}

bool vorn_scene_setup_theme_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        vorn_pop_location(app);
    }
    return false;
}

void vorn_scene_setup_theme_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupThemeData* data = setup_theme_data(app);
    gui_lock(app->gui);
    label_free(data->front_label);
    label_free(data->back_label);
    gui_unlock(app->gui);
    *data = {};
}

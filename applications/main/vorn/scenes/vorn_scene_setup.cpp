// SPDX-License-Identifier: Apache-2.0
// Setup: the timer settings and the theme, as a menu on both displays.

#include "../vorn_app_i.h"

namespace {

// These values are also the custom event codes: setup_menu_callback posts the item index as the
// event, and on_event compares event->event with them directly.
enum SetupMenuIndex : uint32_t {
    SetupMenuIndexTimer = 0,
    SetupMenuIndexTheme = 1,
};

VornSceneSetupData* setup_data(VornApp* app) {
    return static_cast<VornSceneSetupData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdSetup));
}

// GUI thread.
void setup_menu_callback(void* context, uint32_t index) {
    // The chosen item's index goes straight through as the custom event value.
    vorn_post_custom_event(static_cast<VornApp*>(context), index);
}

} // namespace

void vorn_scene_setup_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupData* data = setup_data(app);
    VornTimerConfig config = {};
    vorn_timer_get_config(app->vorn_timer, &config);
    // The mode name is looked up by config.mode and shown as the Timer item's second text on both
    // menus.
    const char* mode_name = vorn_timer_get_mode_names()[config.mode];

    gui_lock(app->gui);
    // Only the front menu gets callbacks; the back menu mirrors the same items with nullptr, so
    // only the front can post events.
    data->front_menu = menu_alloc(app->front_window);
    menu_add_item(data->front_menu, "Timer", mode_name, VORN_IMAGES "timer_8x8.bin", SetupMenuIndexTimer,
                  setup_menu_callback, app);
    menu_add_item(data->front_menu, "Theme", "", VORN_IMAGES "theme_8x8.bin", SetupMenuIndexTheme,
                  setup_menu_callback, app);
    data->back_menu = menu_alloc(app->back_window);
    menu_add_item(data->back_menu, "TIMER", mode_name, VORN_IMAGES "timer_12x12.bin", SetupMenuIndexTimer,
                  nullptr, nullptr);
    menu_add_item(data->back_menu, "THEME", "", VORN_IMAGES "theme_12x12.bin", SetupMenuIndexTheme, nullptr,
                  nullptr);
    // Both menus are set to the remembered item, so returning from a submenu reselects the entry
    // that was opened.
    menu_set_selected_item_index(data->front_menu, data->menu_idx);
    menu_set_selected_item_index(data->back_menu, data->menu_idx);
    gui_unlock(app->gui);
}

bool vorn_scene_setup_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupData* data = setup_data(app);
    if (event->type == SceneManagerEventTypeBack) {
        // Back resets the remembered item, so the next visit from the start menu begins at Timer.
        // It also pops the "SETUP" location and returns false, so the scene manager does the
        // return.
        data->menu_idx = 0;
        vorn_pop_location(app);
        return false;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    if (event->event == SetupMenuIndexTimer) {
        // Remembered before moving on, because on_exit does not clear the scene data and on_enter
        // reads menu_idx again on return.
        data->menu_idx = SetupMenuIndexTimer;
        // The pushed location is popped by the sub-scene's own Back handler.
        vorn_push_location(app, "TIMER");
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdSetupTimer);
        return true;
    }
    if (event->event == SetupMenuIndexTheme) {
        data->menu_idx = SetupMenuIndexTheme;
        vorn_push_location(app, "THEME");
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdSetupTheme);
        return true;
    }
    return false;
}

void vorn_scene_setup_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupData* data = setup_data(app);
    gui_lock(app->gui);
    // Only the menus are freed and cleared; menu_idx stays in the scene data across visits.
    menu_free(data->front_menu);
    menu_free(data->back_menu);
    gui_unlock(app->gui);
    data->front_menu = nullptr;
    data->back_menu = nullptr;
}

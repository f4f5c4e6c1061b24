// SPDX-License-Identifier: Apache-2.0
// Start: the logo and a two-entry menu on the front, the same menu on the back. Start goes to the timer
// (through the overview in Interval mode), Setup to the setup menu.

#include "../vorn_app_i.h"

namespace {

enum StartMenuIndex : uint32_t {
    StartMenuIndexStart = 0,
    StartMenuIndexSetup = 1,
};

// GUI thread.
void start_menu_callback(uint32_t index, void* context) {
    vorn_post_custom_event(static_cast<VornApp*>(context), index);
}

} // namespace

void vorn_scene_start_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    auto* data = static_cast<VornSceneStartData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdStart));
    gui_lock(app->gui);
    widget_set_visible(timer_card_get_base(app->timer_card), false);
    widget_set_visible(nav_bar_get_base(app->nav_bar), true);

    data->front_layout = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    Widget* layout = flex_layout_get_base(data->front_layout);
    data->front_logo = anim_image_alloc(layout);
    (void)anim_image_set_source(data->front_logo, VORN_ANIMATIONS "start_logo_41x16.anim");
    anim_image_set_loop(data->front_logo, false);
    anim_image_start(data->front_logo);
    data->front_menu = anim_menu_alloc(layout);
    (void)anim_menu_set_source(data->front_menu, VORN_ANIMATIONS "start_menu_31x16.anim", 120, 10);
    anim_menu_set_callback(data->front_menu, start_menu_callback, app);

    data->back_menu = menu_alloc(app->back_window);
    menu_add_item(data->back_menu, "START", nullptr, VORN_IMAGES "start_12x12.bin", StartMenuIndexStart,
                  nullptr, nullptr);
    menu_add_item(data->back_menu, "SETUP", nullptr, VORN_IMAGES "setup_12x12.bin", StartMenuIndexSetup,
                  nullptr, nullptr);
    gui_unlock(app->gui);
    vorn_start_transition(app);
}

bool vorn_scene_start_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    if (event->event == StartMenuIndexStart) {
        gui_lock(app->gui);
        widget_set_visible(nav_bar_get_base(app->nav_bar), false);
        widget_set_visible(timer_card_get_base(app->timer_card), true);
        timer_card_show_header(app->timer_card, false);
        timer_card_show_time(app->timer_card, false);
        gui_unlock(app->gui);
        vorn_prepare_transition(app, VornTransitionTypeSelect);
        VornTimerConfig config = {};
        vorn_timer_get_config(app->vorn_timer, &config);
        scene_manager_next_scene(app->scene_manager, config.mode == VornTimerModeInterval
                                                         ? VornAppSceneIdOverview
                                                         : VornAppSceneIdTimer);
        return true;
    }
    if (event->event == StartMenuIndexSetup) {
        vorn_push_location(app, "SETUP");
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdSetup);
        return true;
    }
    return false;
}

void vorn_scene_start_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    auto* data = static_cast<VornSceneStartData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdStart));
    gui_lock(app->gui);
    flex_layout_free(data->front_layout);
    menu_free(data->back_menu);
    gui_unlock(app->gui);
    *data = {};
}

// SPDX-License-Identifier: Apache-2.0
// Overview (Interval mode only): the work and rest lengths for a moment, then the timer. Start skips the
// wait; Back returns to the start menu.

#include "../vorn_app_i.h"

namespace {

// How long the overview stays up before overview_done moves on to the timer by itself; a short
// Start press cuts the wait.
constexpr uint32_t kOverviewDurationMs = 2250;

// Returns the block the scene manager keeps for the Overview scene; on_enter fills it with the
// animation, the label and the pending run_later, and on_exit frees them and zeroes it.
VornSceneOverviewData* overview_data(VornApp* app) {
    return static_cast<VornSceneOverviewData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdOverview));
}

// GUI thread.
bool overview_input_callback(const InputEvent* event, void* context) {
    // Only a short Start press becomes a custom event; every other key or press type returns
    // false, so this callback leaves it unhandled.
    if (event->key == InputKeyStart && event->type == InputTypeShort) {
        vorn_post_custom_event(static_cast<VornApp*>(context), VornCustomEventStartShortPressed);
        return true;
    }
    return false;
}

// Runs from the event loop once kOverviewDurationMs has passed; it uses the automatic transition,
// so the timer is entered differently than after a Start press.
void overview_done(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    vorn_prepare_transition(app, VornTransitionTypeAutomatic);
    scene_manager_next_scene(app->scene_manager, VornAppSceneIdTimer);
}

} // namespace

// Reads the engine's configuration first, because the label shows its work and rest minutes.
void vorn_scene_overview_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneOverviewData* data = overview_data(app);
    VornTimerConfig config = {};
    vorn_timer_get_config(app->vorn_timer, &config);

    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), overview_input_callback, app);
    data->front_bg_anim = anim_image_alloc(app->front_window);
    (void)anim_image_set_source(data->front_bg_anim, VORN_ANIMATIONS "overview_72x16.anim");
    // The animation plays through once rather than repeating during the wait.
    anim_image_set_loop(data->front_bg_anim, false);
    anim_image_start(data->front_bg_anim);
    data->front_overview_label = overview_label_alloc(app->front_window);
    // Both values are minutes taken from the engine's current configuration, so they match what
    // the timer scene will run.
    overview_label_set_intervals(data->front_overview_label, config.work_time_mn, config.rest_time_mn);
    gui_unlock(app->gui);

    // The handle is kept so that on_exit can cancel the delayed move if Start or Back leaves the
    // scene first.
    data->run_later = run_later(app->event_loop, overview_done, app, kOverviewDurationMs);
    vorn_start_transition(app);
}

bool vorn_scene_overview_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    // Back only chooses the default transition and returns false, so the scene manager itself
    // performs the return.
    if (event->type == SceneManagerEventTypeBack) {
        vorn_prepare_transition(app, VornTransitionTypeDefault);
        return false;
    }
    if (event->type == SceneManagerEventTypeCustom && event->event == VornCustomEventStartShortPressed) {
        // The skip transition marks a manual move, unlike overview_done, which uses the automatic
        // one.
        vorn_prepare_transition(app, VornTransitionTypeSkip);
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdTimer);
        return true;
    }
    return false;
}

void vorn_scene_overview_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneOverviewData* data = overview_data(app);
    // Without this cancel, overview_done could still fire after the scene is gone and push a timer
    // scene from another scene.
    if (data->run_later != nullptr) {
        run_later_cancel(data->run_later);
    }
    gui_lock(app->gui);
    // The callback is removed by the same function pointer that on_enter added.
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), overview_input_callback);
    anim_image_free(data->front_bg_anim);
    overview_label_free(data->front_overview_label);
    gui_unlock(app->gui);
    *data = {};
}

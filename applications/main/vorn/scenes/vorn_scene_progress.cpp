// SPDX-License-Identifier: Apache-2.0
// Progress (Interval mode): after a work phase the count of work phases done, after a rest phase a short
// "rest done" picture; then the next-phase screen. Start skips the wait; Back returns to the start menu and
// leaves the engine as it is.

#include "../vorn_app_i.h"

namespace {

constexpr uint32_t kAfterWorkMs = 4000;
constexpr uint32_t kAfterRestMs = 1500;

VornSceneProgressData* progress_data(VornApp* app) {
    return static_cast<VornSceneProgressData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdProgress));
}

// GUI thread.
bool progress_input_callback(const InputEvent* event, void* context) {
    if (event->key == InputKeyStart && event->type == InputTypeShort) {
        vorn_post_custom_event(static_cast<VornApp*>(context), VornCustomEventStartShortPressed);
        return true;
    }
    return false;
}

void progress_done(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    vorn_prepare_transition(app, VornTransitionTypeAutomatic);
    scene_manager_next_scene(app->scene_manager, VornAppSceneIdNext);
}

} // namespace

void vorn_scene_progress_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneProgressData* data = progress_data(app);
    const VornTimerState state = vorn_timer_get_state(app->vorn_timer);
    // The engine already holds the phase after the one that ended: Rest or Idle after work, Work after rest.
    const bool after_work = state != VornTimerStateWork;
    VornTimerCycles cycles = {};
    if (after_work) {
        vorn_timer_get_cycles(app->vorn_timer, &cycles);
    }

    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), progress_input_callback, app);
    if (after_work) {
        data->front_progress_view = progress_view_alloc(app->front_window);
        // The engine never reports more done than configured; a smaller total would be fatal to the view.
        progress_view_set_progress(data->front_progress_view, cycles.done_count,
                                   cycles.total_count < cycles.done_count ? cycles.done_count
                                                                          : cycles.total_count);
    } else {
        data->front_rest_image = image_alloc(app->front_window);
        (void)image_set_source(data->front_rest_image, VORN_IMAGES "rest_done_72x16.bin");
    }
    gui_unlock(app->gui);

    vorn_set_status_lights(app, after_work ? VornStatusLightsTypeWork : VornStatusLightsTypeRest);
    data->run_later =
        run_later(app->event_loop, progress_done, app, after_work ? kAfterWorkMs : kAfterRestMs);
    vorn_start_transition(app);
}

bool vorn_scene_progress_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        vorn_prepare_transition(app, VornTransitionTypeDefault);
        (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdStart);
        return true;
    }
    if (event->type == SceneManagerEventTypeCustom && event->event == VornCustomEventStartShortPressed) {
        vorn_prepare_transition(app, VornTransitionTypeSkip);
        scene_manager_next_scene(app->scene_manager, VornAppSceneIdNext);
        return true;
    }
    return false;
}

void vorn_scene_progress_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneProgressData* data = progress_data(app);
    if (data->run_later != nullptr) {
        run_later_cancel(data->run_later);
    }
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    gui_lock(app->gui);
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), progress_input_callback);
    if (data->front_progress_view != nullptr) {
        progress_view_free(data->front_progress_view);
    }
    if (data->front_rest_image != nullptr) {
        image_free(data->front_rest_image);
    }
    gui_unlock(app->gui);
    *data = {};
}

// SPDX-License-Identifier: Apache-2.0
// Next: between phases. The front invites to start the phase the engine holds (or shows that the session
// is complete); releasing Start goes back to the timer, or to the start menu when the session is over.

#include "../vorn_app_i.h"

namespace {

// Frames 0 to 179 form the waiting loop and frames 180 to 185 the press reaction, as passed to
// anim_image_set_range.
constexpr uint32_t kWaitingLastFrame = 179;
constexpr uint32_t kPressedFirstFrame = 180;
constexpr uint32_t kPressedLastFrame = 185;

// Returns the scene's private block, which the scene manager sizes from this scene's row in
// vorn_scenes.
VornSceneNextData* next_data(VornApp* app) {
    return static_cast<VornSceneNextData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdNext));
}

// GUI thread.
bool next_input_callback(const InputEvent* event, void* context) {
    // Only Start is consumed; any other key returns false and is left to other handlers.
    if (event->key != InputKeyStart) {
        return false;
    }
    // Press and release are posted as custom events, so the scene reacts in the application's
    // thread. Any other Start event type returns false.
    if (event->type == InputTypePress) {
        vorn_post_custom_event(static_cast<VornApp*>(context), VornCustomEventStartPressed);
        return true;
    }
    if (event->type == InputTypeRelease) {
        vorn_post_custom_event(static_cast<VornApp*>(context), VornCustomEventStartReleased);
        return true;
    }
    return false;
}

// Work and Rest each have their own waiting animation. Idle, meaning the session is over, and any
// other state fall back to the finish animation.
const char* waiting_animation(VornTimerState state) {
    switch (state) {
    case VornTimerStateWork:
        return VORN_ANIMATIONS "vorn_waiting_72x16.anim";
    case VornTimerStateRest:
        return VORN_ANIMATIONS "rest_waiting_72x16.anim";
    default:
        return VORN_ANIMATIONS "finish_waiting_72x16.anim";
    }
}

} // namespace

void vorn_scene_next_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneNextData* data = next_data(app);
    data->timer_state = vorn_timer_get_state(app->vorn_timer);

    // The input callback and the animation are set up under one GUI lock.
    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), next_input_callback, app);
    data->front_anim = anim_image_alloc(app->front_window);
    (void)anim_image_set_source(data->front_anim, waiting_animation(data->timer_state));
    anim_image_set_range(data->front_anim, 0, kWaitingLastFrame, true, false);
    anim_image_start(data->front_anim);
    gui_unlock(app->gui);

    // Idle on entry means no phase follows, so the session-complete sound plays. Its result is
    // ignored.
    if (data->timer_state == VornTimerStateIdle) {
        (void)audio_play_file(app->audio, VORN_SOUNDS "session_completed.snd");
    }
    vorn_start_transition(app);
}

bool vorn_scene_next_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneNextData* data = next_data(app);
    // Back stops the engine before returning to Start, so the next start begins a new sequence
    // rather than resuming the held phase.
    if (event->type == SceneManagerEventTypeBack) {
        vorn_timer_stop(app->vorn_timer);
        vorn_prepare_transition(app, VornTransitionTypeDefault);
        (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdStart);
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    // A press only swaps in the pressed frames. The scene changes on release, so the press
    // animation can show first.
    if (event->event == VornCustomEventStartPressed) {
        gui_lock(app->gui);
        anim_image_set_range(data->front_anim, kPressedFirstFrame, kPressedLastFrame, false, false);
        anim_image_start(data->front_anim);
        gui_unlock(app->gui);
        return true;
    }
    if (event->event == VornCustomEventStartReleased) {
        // A held Work or Rest phase leads back to the Timer scene with the transition of that
        // state. Idle, or any other value, leads to the start menu.
        switch (data->timer_state) {
        case VornTimerStateWork:
            vorn_prepare_transition(app, VornTransitionTypeWork);
            (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdTimer);
            break;
        case VornTimerStateRest:
            vorn_prepare_transition(app, VornTransitionTypeRest);
            (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdTimer);
            break;
        default:
            vorn_prepare_transition(app, VornTransitionTypeDefault);
            (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdStart);
            break;
        }
        return true;
    }
    return false;
}

void vorn_scene_next_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneNextData* data = next_data(app);
    gui_lock(app->gui);
    // The input callback is removed under the same lock before the animation is freed. The pointer
    // is then cleared so the scene data keeps no stale handle.
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), next_input_callback);
    anim_image_free(data->front_anim);
    gui_unlock(app->gui);
    data->front_anim = nullptr;
}

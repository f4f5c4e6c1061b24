// SPDX-License-Identifier: Apache-2.0
// Timer: the running phase. The front shows the phase word, the remaining time and a one-pixel progress
// bar; the back shows the timer card. Start pauses and resumes, Ok skips (Interval mode), Up and Down add
// or take 5 minutes, Back pauses no longer or stops. When a phase ends the scene moves on to the progress
// (Interval mode) or the next-phase screen.

#include "../vorn_app_i.h"

#include "core/check.h"

#include <math.h>

namespace {

// A phase that ends on its own stays on screen this long before continue_after_interval runs; a
// forced end moves on at once.
constexpr uint32_t kIntervalEndedDelayMs = 1000;
// Minutes added by Up or taken by Down; the negated value is passed for Down.
constexpr int32_t kTimeStepMn = 5;
// Also fixes the bar's row: with 16 rows numbered 0 to 15, y = 15 is the bottom one.
constexpr GfxCoord kFrontRowHeight = 16; // the front LED matrix's rows

VornSceneTimerData* timer_data(VornApp* app) {
    return static_cast<VornSceneTimerData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdTimer));
}

// GUI thread.
bool timer_input_callback(const InputEvent* event, void* context) {
    // Long and repeated presses are ignored. Back is not mapped here, so it reaches on_event as a
    // scene manager Back event.
    if (event->type != InputTypeShort) {
        return false;
    }
    uint32_t custom = 0;
    switch (event->key) {
    case InputKeyUp:
        custom = VornCustomEventTimeIncrement;
        break;
    case InputKeyDown:
        custom = VornCustomEventTimeDecrement;
        break;
    case InputKeyOk:
        custom = VornCustomEventTimerSkip;
        break;
    case InputKeyStart:
        custom = VornCustomEventTimerToggle;
        break;
    default:
        return false;
    }
    vorn_post_custom_event(static_cast<VornApp*>(context), custom);
    return true;
}

// Engine thread: copies what the event carries (the engine-owned fields of the scene's data, always under
// the mutex) and hands it to the application's thread.
void vorn_scene_timer_event_callback(const VornTimerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneTimerData* data = app->timer_scene_data;
    uint32_t custom = 0;
    // The mutex guards the four engine-owned fields against engine_snapshot reading them on the
    // application's thread at the same time.
    kivo_check(kivo_mutex_acquire(app->engine_data_mutex, KivoWaitForever) == KivoStatusOk);
    switch (event->type) {
    case VornTimerEventTypeTick:
        data->timer_time = event->time;
        custom = VornCustomEventTimerTick;
        break;
    case VornTimerEventTypeModeChanged:
        data->timer_mode = event->mode;
        custom = VornCustomEventTimerModeChanged;
        break;
    case VornTimerEventTypeStateChanged:
        data->timer_state = event->state;
        custom = VornCustomEventTimerStateChanged;
        break;
    case VornTimerEventTypeIntervalEnded:
        data->is_force_ended = event->is_force_ended;
        custom = VornCustomEventTimerIntervalEnded;
        break;
    default:
        break;
    }
    kivo_check(kivo_mutex_release(app->engine_data_mutex) == KivoStatusOk);
    // Zero means "nothing to send", so an unknown event type posts nothing, and none of the mapped
    // custom events can be zero.
    if (custom != 0) {
        // Sent after the release, so the application's handler can take the mutex in
        // engine_snapshot without waiting on this thread.
        vorn_send_custom_event(app, custom);
    }
}

// A copy of what the engine last reported, taken in the application's thread.
VornSceneTimerData engine_snapshot(VornApp* app) {
    // The whole struct is copied under the mutex, so a caller reads one consistent set of fields
    // and then works without the lock.
    kivo_check(kivo_mutex_acquire(app->engine_data_mutex, KivoWaitForever) == KivoStatusOk);
    const VornSceneTimerData snapshot = *app->timer_scene_data;
    kivo_check(kivo_mutex_release(app->engine_data_mutex) == KivoStatusOk);
    return snapshot;
}

// Lights are off while paused or outside Work and Rest, and show Work or Rest otherwise. The
// matter flag is on only during unpaused Work.
void update_lights_and_matter(VornApp* app, const VornSceneTimerData* data, VornTimerState state) {
    VornStatusLightsType lights = VornStatusLightsTypeOff;
    if (!data->is_paused) {
        if (state == VornTimerStateWork) {
            lights = VornStatusLightsTypeWork;
        } else if (state == VornTimerStateRest) {
            lights = VornStatusLightsTypeRest;
        }
    }
    vorn_set_status_lights(app, lights);
    vorn_set_matter(app, state == VornTimerStateWork && !data->is_paused);
}

void on_tick(VornApp* app, VornSceneTimerData* data) {
    const VornTimerTime time = engine_snapshot(app).timer_time;
    gui_lock(app->gui);
    // The bar is hidden in Infinite mode by on_mode_changed, so it is only updated while shown.
    if (widget_is_visible(timer_bar_get_base(data->timer_bar))) {
        // Computed in 64 bits and guarded against zero. For example, elapsed 90 s and remain 210 s
        // give 90/300 = 0.3 of the bar.
        const uint64_t total = static_cast<uint64_t>(time.elapsed_s) + time.remain_s;
        timer_bar_set_value(data->timer_bar,
                            total == 0 ? 0.0F
                                       : static_cast<float>(time.elapsed_s) / static_cast<float>(total));
    }
    timer_label_set_time(data->timer_label, time.remain_s);
    timer_card_set_time(app->timer_card, time.remain_s);
    gui_unlock(app->gui);

    // Remain values 3, 2 and 1 play the tick sound and 0 plays the finish sound; no other value
    // plays anything.
    if (time.remain_s >= 1 && time.remain_s <= 3) {
        (void)audio_play_file(app->audio, VORN_SOUNDS "countdown_tick.snd");
    } else if (time.remain_s == 0) {
        (void)audio_play_file(app->audio, VORN_SOUNDS "countdown_finish.snd");
    }
}

void on_mode_changed(VornApp* app, VornSceneTimerData* data) {
    const VornTimerMode mode = engine_snapshot(app).timer_mode;
    // Infinite mode has no countdown, so the label, the bar and the card's time are hidden.
    const bool counted = mode != VornTimerModeInfinite;
    gui_lock(app->gui);
    Widget* layout = flex_layout_get_base(data->front_flex);
    // The row is placed at (1,1) in Infinite, at (0,1) in Simple, and at (0,0) in every other
    // mode.
    switch (mode) {
    case VornTimerModeInfinite:
        widget_set_pos(layout, 1, 1);
        break;
    case VornTimerModeSimple:
        widget_set_pos(layout, 0, 1);
        break;
    default:
        widget_set_pos(layout, 0, 0);
        break;
    }
    widget_set_visible(timer_label_get_base(data->timer_label), counted);
    widget_set_visible(timer_bar_get_base(data->timer_bar), counted);
    timer_card_show_time(app->timer_card, counted);
    gui_unlock(app->gui);
}

void on_state_changed(VornApp* app, VornSceneTimerData* data) {
    const VornSceneTimerData snapshot = engine_snapshot(app);
    gui_lock(app->gui);
    // In Infinite mode, where the label is hidden, the indicator takes its big work form; the bar
    // preset changes only in Interval, where work and rest alternate.
    if (snapshot.timer_state == VornTimerStateWork) {
        if (snapshot.timer_mode == VornTimerModeInfinite) {
            timer_indicator_set_state(data->timer_indicator, TimerIndicatorStateWorkBig);
        } else {
            timer_indicator_set_state(data->timer_indicator, TimerIndicatorStateWork);
            if (snapshot.timer_mode == VornTimerModeInterval) {
                timer_bar_set_preset(data->timer_bar, &vorn_timer_bar_presets[VornTimerBarTypeWork]);
            }
        }
    } else if (snapshot.timer_state == VornTimerStateRest) {
        // Rest is accepted only in Interval mode; SetupTimer stops the engine on a mode change so
        // that an old rest phase does not resume under another mode.
        kivo_check(snapshot.timer_mode == VornTimerModeInterval, "Rest outside Interval");
        timer_indicator_set_state(data->timer_indicator, TimerIndicatorStateRest);
        timer_bar_set_preset(data->timer_bar, &vorn_timer_bar_presets[VornTimerBarTypeRest]);
    }
    gui_unlock(app->gui);
    // Runs after the GUI unlock with the snapshot's state; any state other than Work or Rest turns
    // the lights off.
    update_lights_and_matter(app, data, snapshot.timer_state);
}

// A forced end uses the skip transition. Otherwise the snapshot state Rest selects RestDone, and
// any other state selects WorkDone. Interval mode then goes to Progress, and the other modes go to
// Next.
void continue_after_interval(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    const VornSceneTimerData snapshot = engine_snapshot(app);
    VornTransitionType transition = VornTransitionTypeWorkDone;
    if (snapshot.is_force_ended) {
        transition = VornTransitionTypeSkip;
    } else if (snapshot.timer_state == VornTimerStateRest) {
        transition = VornTransitionTypeRestDone;
    }
    vorn_prepare_transition(app, transition);
    scene_manager_next_scene(app->scene_manager, snapshot.timer_mode == VornTimerModeInterval
                                                     ? VornAppSceneIdProgress
                                                     : VornAppSceneIdNext);
}

void on_interval_ended(VornApp* app, VornSceneTimerData* data) {
    // A skip moves on at once. A natural end is delayed, and its handle also makes on_event treat
    // the phase as ended, which blocks the keys.
    if (engine_snapshot(app).is_force_ended) {
        continue_after_interval(app);
        return;
    }
    // Only one delayed move may be pending at a time.
    kivo_check(data->run_later == nullptr, "Interval end already pending");
    data->run_later = run_later(app->event_loop, continue_after_interval, app, kIntervalEndedDelayMs);
}

void toggle_pause(VornApp* app, VornSceneTimerData* data) {
    // is_paused belongs to the scene and changes only on the application's thread. While paused,
    // the overlay shows, the card header hides and the indicator animation stops.
    data->is_paused = !data->is_paused;
    gui_lock(app->gui);
    pause_overlay_show(data->pause_overlay, data->is_paused);
    timer_card_show_header(app->timer_card, !data->is_paused);
    AnimImage* indicator = timer_indicator_get_anim_image(data->timer_indicator);
    if (data->is_paused) {
        anim_image_stop(indicator);
    } else {
        anim_image_start(indicator);
    }
    gui_unlock(app->gui);
    // Lights are refreshed with the new pause flag before the engine is toggled.
    update_lights_and_matter(app, data, engine_snapshot(app).timer_state);
    vorn_timer_toggle(app->vorn_timer);
}

} // namespace

void vorn_scene_timer_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneTimerData* data = timer_data(app);
    // The engine callback reaches the scene data through this pointer rather than the scene
    // manager, so it must be set before vorn_timer_set_callback below.
    app->timer_scene_data = data;

    gui_lock(app->gui);
    gui_layer_add_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), timer_input_callback, app);
    // A row holding the indicator and then the label, 2 pixels apart; the bar and the pause
    // overlay sit directly on the front window.
    data->front_flex = flex_layout_alloc(app->front_window, FlexLayoutTypeRow);
    flex_layout_set_spacing(data->front_flex, 2);
    Widget* flex = flex_layout_get_base(data->front_flex);
    widget_set_width_content(flex);
    // As tall as the front panel: a height measured from the row's content came out 0, leaving the front
    // dark for the whole session.
    widget_set_height(flex, kFrontRowHeight);
    data->timer_indicator = timer_indicator_alloc(flex);
    timer_indicator_set_anim_sources(data->timer_indicator, &vorn_timer_indicator_anim_sources);
    data->timer_label = timer_label_alloc(flex);
    data->timer_bar = timer_bar_alloc(app->front_window);
    // Placed at x = 1 on the bottom row of the 16-row front panel.
    widget_set_pos(timer_bar_get_base(data->timer_bar), 1, 15);
    data->pause_overlay = pause_overlay_alloc(app->front_window);
    // The back display's timer card belongs to the app and is shown with its header for the length
    // of this scene.
    widget_set_visible(timer_card_get_base(app->timer_card), true);
    timer_card_show_header(app->timer_card, true);
    gui_unlock(app->gui);

    // The callback is registered before the engine starts, so the engine's first events already
    // reach this scene.
    vorn_timer_set_callback(app->vorn_timer, vorn_scene_timer_event_callback, app);
    vorn_timer_start(app->vorn_timer);
    vorn_start_transition(app);
}

bool vorn_scene_timer_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneTimerData* data = timer_data(app);
    if (event->type == SceneManagerEventTypeBack) {
        // Back while paused only resumes. Back while running stops the engine and returns to the
        // start menu. Either way the event is reported as handled.
        if (data->is_paused) {
            toggle_pause(app, data);
        } else {
            vorn_timer_stop(app->vorn_timer);
            vorn_prepare_transition(app, VornTransitionTypeDefault);
            (void)scene_manager_search_and_switch_to_previous_scene(app->scene_manager, VornAppSceneIdStart);
        }
        return true;
    }
    if (event->type != SceneManagerEventTypeCustom) {
        return false;
    }
    // Once a phase has ended, the scene only waits to move on: keys would act on the engine between
    // phases, where a pause or a skip means nothing.
    const bool phase_ended = data->run_later != nullptr;
    switch (event->event) {
    case VornCustomEventTimerTick:
        on_tick(app, data);
        return true;
    case VornCustomEventTimerModeChanged:
        on_mode_changed(app, data);
        return true;
    case VornCustomEventTimerStateChanged:
        on_state_changed(app, data);
        return true;
    case VornCustomEventTimerIntervalEnded:
        on_interval_ended(app, data);
        return true;
    case VornCustomEventTimerToggle:
        if (!phase_ended) {
            toggle_pause(app, data);
        }
        return true;
    case VornCustomEventTimerSkip:
        // A skip needs Interval mode, a running unpaused phase and no pending move. Its transition
        // is prepared and started before the engine is told to skip.
        if (!phase_ended && engine_snapshot(app).timer_mode == VornTimerModeInterval && !data->is_paused) {
            vorn_prepare_transition(app, VornTransitionTypeSkip);
            vorn_start_transition(app);
            vorn_timer_skip(app->vorn_timer);
        }
        return true;
    case VornCustomEventTimeIncrement:
    case VornCustomEventTimeDecrement:
        if (!phase_ended) {
            // The engine receives +5 for Up and -5 for Down.
            vorn_timer_add_time(app->vorn_timer,
                                event->event == VornCustomEventTimeIncrement ? kTimeStepMn : -kTimeStepMn);
        }
        return true;
    default:
        return false;
    }
}

void vorn_scene_timer_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneTimerData* data = timer_data(app);
    // Lights and matter are switched off and the engine callback is detached before the pending
    // move is cancelled.
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    vorn_set_matter(app, false);
    vorn_timer_set_callback(app->vorn_timer, nullptr, nullptr);
    if (data->run_later != nullptr) {
        run_later_cancel(data->run_later);
        data->run_later = nullptr;
    }
    // Only the scene's flags and widget pointers are reset; the engine-reported fields keep their
    // last values.
    data->is_force_ended = false;
    data->is_paused = false;

    gui_lock(app->gui);
    gui_layer_remove_input_callback(gui_get_layer(app->gui, GuiLayerIdMain), timer_input_callback);
    // The card stays allocated with the app; only its header and time are hidden for the next
    // scene.
    timer_card_show_header(app->timer_card, false);
    timer_card_show_time(app->timer_card, false);
    // The indicator and label were created inside this row and get no free call of their own;
    // their pointers are only cleared below.
    flex_layout_free(data->front_flex);
    timer_bar_free(data->timer_bar);
    pause_overlay_free(data->pause_overlay);
    gui_unlock(app->gui);
    data->front_flex = nullptr;
    data->timer_indicator = nullptr;
    data->timer_label = nullptr;
    data->timer_bar = nullptr;
    data->pause_overlay = nullptr;
}

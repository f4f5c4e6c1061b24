// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status timer application: its record, the custom events its scenes exchange, and the helpers every
// scene uses. Three threads touch it: its own (the event loop: queues, run-later timers, scene handlers),
// the GUI thread (input callbacks and menu callbacks, which only post events) and the engine thread (the
// timer callback, which copies event data into the Timer scene's data and posts an event).

#include "scenes/vorn_scene.h"
#include "status_app.h"
#include "vorn_settings.h"
#include "vorn_timer.h"

#include "core/mutex.h"

#include <stdint.h>

#define VORN_TAG "Vorn"
#define VORN_ASSETS "/ext/apps_assets/vorn/"
#define VORN_ANIMATIONS VORN_ASSETS "animations/"
#define VORN_IMAGES VORN_ASSETS "images/"
#define VORN_SOUNDS VORN_ASSETS "sounds/"

enum VornCustomEvent : uint32_t {
    // Menu callbacks send the index of the chosen entry: 0 or 1.
    VornCustomEventTimerTick = 100,
    VornCustomEventTimerModeChanged = 101,
    VornCustomEventTimerStateChanged = 102,
    VornCustomEventTimerIntervalEnded = 103,
    VornCustomEventTimerSequenceEnded = 104, // nothing sends it
    VornCustomEventTimerToggle = 105,
    VornCustomEventTimerSkip = 106,
    VornCustomEventTimeIncrement = 107,
    VornCustomEventTimeDecrement = 108,
    VornCustomEventStartPressed = 109,
    VornCustomEventStartReleased = 110,
    VornCustomEventStartShortPressed = 111,
};

enum VornTransitionType : uint8_t {
    VornTransitionTypeDefault = 0,
    VornTransitionTypeAutomatic = 1,
    VornTransitionTypeSkip = 2,
    VornTransitionTypeSelect = 3,
    VornTransitionTypeWork = 4,
    VornTransitionTypeRest = 5,
    VornTransitionTypeWorkDone = 6,
    VornTransitionTypeRestDone = 7,
};

enum VornStatusLightsType : uint8_t {
    VornStatusLightsTypeOff = 0,
    VornStatusLightsTypeWork = 1,
    VornStatusLightsTypeRest = 2,
};

enum VornTimerBarType : uint8_t {
    VornTimerBarTypeWork = 0,
    VornTimerBarTypeRest = 1,
};

// The common part (loop, queues, scene manager, records, the frame on both displays) comes from StatusApp.
struct VornApp : StatusApp {
    VornTimer* vorn_timer;
    VornSettings settings;
    // Guards the engine event data that the Timer scene's data block receives from the engine thread.
    KivoMutex* engine_data_mutex;
    VornSceneTimerData* timer_scene_data; // the Timer scene's block, for the engine callback
};

extern const TimerBarPreset vorn_timer_bar_presets[];
extern const TimerIndicatorAnimSources vorn_timer_indicator_anim_sources;

// Custom events from the application's own thread and the engine thread (status_app_send_custom_event).
void vorn_send_custom_event(VornApp* app, uint32_t event);
// Custom events from the GUI thread (status_app_post_custom_event: never waits).
void vorn_post_custom_event(VornApp* app, uint32_t event);

void vorn_prepare_transition(VornApp* app, VornTransitionType type);
void vorn_start_transition(VornApp* app);
void vorn_set_status_lights(VornApp* app, VornStatusLightsType type);
void vorn_set_matter(VornApp* app, bool state);
void vorn_push_location(VornApp* app, const char* name);
void vorn_pop_location(VornApp* app);

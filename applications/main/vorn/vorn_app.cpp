// SPDX-License-Identifier: Apache-2.0
// The status timer application: start-up and shut-down, the queues of its event loop, and the helpers its
// scenes share (transitions, status lights, the Matter switch, the navigation bar).

#include "vorn_app_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"

#include <stdlib.h>

namespace {

// A plain colour overlay; the timings are the fade-in and fade-out lengths in milliseconds.
TransitionOverlayPreset color_preset(uint32_t in_ms, uint32_t out_ms, Color color) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeColor;
    preset.blend_mode = TransitionOverlayBlendModeNormal;
    preset.timings = {in_ms, out_ms};
    preset.effect = TransitionOverlayEffectNone;
    preset.mask.color = color;
    return preset;
}

// An overlay shaped by an animation file, blended with `blend_mode` and optionally given a press
// effect.
TransitionOverlayPreset mask_preset(TransitionOverlayBlendMode blend_mode, uint32_t in_ms, uint32_t out_ms,
                                    TransitionOverlayEffect effect, const char* path) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = blend_mode;
    preset.timings = {in_ms, out_ms};
    preset.effect = effect;
    preset.mask.file_path = path;
    return preset;
}

// By VornTransitionType.
const TransitionOverlayPreset kTransitionPresets[] = {
    color_preset(200, 200, Color{0, 0, 0, 255}),
    mask_preset(TransitionOverlayBlendModeMultiply, 340, 340, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_oval_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 250, 250, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_skip_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_red_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 100, 1000, TransitionOverlayEffectPress,
                VORN_ANIMATIONS "transition_select_green_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_done_red_72x16.anim"),
    mask_preset(TransitionOverlayBlendModeAdd, 134, 1000, TransitionOverlayEffectNone,
                VORN_ANIMATIONS "transition_done_green_72x16.anim"),
};

// A status-lights preset with the colour passed along with it; the Off entry uses 0.
struct StatusLightsSetting {
    StatusLightsPreset preset;
    uint32_t color;
};

// By VornStatusLightsType.
constexpr StatusLightsSetting kStatusLights[] = {
    {StatusLightsPresetOff, 0},
    {StatusLightsPresetStaticColor, 0x960000},
    {StatusLightsPresetStaticColor, 0x0A9605},
};

// `calloc` zeroes the record, so `timer_scene_data` starts null until the Timer scene sets it. If
// loading fails, the engine's own default config is copied into the settings and saved so the next
// load can find it; the save result is ignored. The engine is configured before the first scene is
// entered.
VornApp* vorn_alloc() {
    VornApp* app = static_cast<VornApp*>(calloc(1, sizeof(VornApp)));
    status_app_init(app, vorn_scenes, VornAppSceneIdCount, app, VORN_IMAGES "header_vorn_39x16.bin");
    app->engine_data_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    app->vorn_timer = vorn_timer_alloc();

    if (vorn_settings_load(&app->settings)) {
        vorn_timer_set_config(app->vorn_timer, &app->settings.timer_config);
    } else {
        kivo_log_print_format(KivoLogLevelWarn, VORN_TAG, "Loading default settings");
        vorn_timer_get_config(app->vorn_timer, &app->settings.timer_config);
        (void)vorn_settings_save(&app->settings);
    }

    // The Start scene is entered only once settings and engine are ready; lights and the Matter
    // switch are then forced off.
    scene_manager_next_scene(app->scene_manager, VornAppSceneIdStart);
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    vorn_set_matter(app, false);
    return app;
}

// Lights and the Matter switch are turned off while the records still exist. After the scenes, the
// engine is freed and then the mutex, since the engine callback may have used that mutex.
void vorn_free(VornApp* app) {
    vorn_set_status_lights(app, VornStatusLightsTypeOff);
    vorn_set_matter(app, false);
    // The scenes go first: the Timer scene's exit takes the engine's callback away.
    status_app_deinit(app);
    vorn_timer_free(app->vorn_timer);
    kivo_mutex_free(app->engine_data_mutex);
    free(app);
}

} // namespace

// By VornTimerBarType.
const TimerBarPreset vorn_timer_bar_presets[] = {
    {VORN_ANIMATIONS "progress_bar_vorn_71x1.anim", Color{0x00, 0x00, 0x4A, 0xFF}},
    {VORN_ANIMATIONS "progress_bar_rest_71x1.anim", Color{0x28, 0x3B, 0x00, 0xFF}},
};

const TimerIndicatorAnimSources vorn_timer_indicator_anim_sources = {
    {
        VORN_ANIMATIONS "vorn_label_40x14.anim",
        VORN_ANIMATIONS "rest_label_40x14.anim",
        VORN_ANIMATIONS "vorn_label_70x14.anim",
        VORN_ANIMATIONS "rest_label_70x14.anim",
    },
    {VORN_ANIMATIONS "vorn_label_transition_70x14.anim"},
};

void vorn_send_custom_event(VornApp* app, uint32_t event) {
    status_app_send_custom_event(app, event);
}

void vorn_post_custom_event(VornApp* app, uint32_t event) {
    status_app_post_custom_event(app, event);
}

void vorn_prepare_transition(VornApp* app, VornTransitionType type) {
    // The check bounds the index into `kTransitionPresets`, whose eight entries match values 0 to
    // 7.
    kivo_check(type <= VornTransitionTypeRestDone, "Bad transition type");
    status_app_prepare_transition(app, &kTransitionPresets[type]);
}

void vorn_start_transition(VornApp* app) {
    status_app_start_transition(app);
}

void vorn_set_status_lights(VornApp* app, VornStatusLightsType type) {
    // The check bounds the index into `kStatusLights`, whose three entries match values 0 to 2.
    kivo_check(type <= VornStatusLightsTypeRest, "Bad status lights type");
    status_lights_run_preset(app->status_lights, kStatusLights[type].preset, kStatusLights[type].color);
}

void vorn_set_matter(VornApp* app, bool state) {
    matter_set_switch_state(app->matter, state);
}

void vorn_push_location(VornApp* app, const char* name) {
    status_app_push_location(app, name);
}

void vorn_pop_location(VornApp* app) {
    status_app_pop_location(app);
}

// This blocks in the event loop until the loop stops, then tears everything down.
int32_t vorn_app(void* arg) {
    (void)arg;
    VornApp* app = vorn_alloc();
    kivo_event_loop_run(app->event_loop);
    vorn_free(app);
    return 0;
}

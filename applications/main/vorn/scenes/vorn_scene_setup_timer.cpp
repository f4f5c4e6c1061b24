// SPDX-License-Identifier: Apache-2.0
// SetupTimer: the timer settings as a value-item list on both displays. The front list's changes edit a copy
// of the configuration; the back list follows the same keys. Leaving hands the copy to the engine and saves
// it.

#include "../vorn_app_i.h"

#include <initializer_list>

namespace {

VornSceneSetupTimerData* setup_timer_data(VornApp* app) {
    return static_cast<VornSceneSetupTimerData*>(
        scene_manager_get_scene_data(app->scene_manager, VornAppSceneIdSetupTimer));
}

// Which items each mode shows, by VarItemListId; Mode and Demo mode always show.
constexpr bool kShownByMode[VornTimerModeMax][VarItemListIdCount] = {
    {false, false, false, false, false}, // Infinite
    {true, false, false, false, false},  // Simple
    {false, true, true, true, true},     // Interval
};

// Under the GUI lock.
void apply_mode(VornSceneSetupTimerData* data) {
    for (VornSetupTimerList* list : {&data->front, &data->back}) {
        for (uint32_t id = 0; id < VarItemListIdCount; id++) {
            widget_set_visible(var_item_get_base(list->items[id]), kShownByMode[data->timer_config.mode][id]);
        }
    }
}

// The front list's callbacks: GUI thread, under the GUI lock, which also guards `timer_config`.
void mode_changed(VarItem*, int32_t, int32_t value, void* context) {
    auto* data = static_cast<VornSceneSetupTimerData*>(context);
    data->timer_config.mode = static_cast<VornTimerMode>(value);
    apply_mode(data);
}
void time_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.time_mn = static_cast<uint32_t>(value);
}
void work_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.work_time_mn = static_cast<uint32_t>(value);
}
void rest_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.rest_time_mn = static_cast<uint32_t>(value);
}
void cycles_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.cycle_count = static_cast<uint32_t>(value);
}
void autostart_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.enable_autostart = value != 0;
}
void demo_mode_changed(VarItem*, int32_t, int32_t value, void* context) {
    static_cast<VornSceneSetupTimerData*>(context)->timer_config.enable_demo_mode = value != 0;
}

// One list with the configuration's values; callbacks only when `with_callbacks` (the front list).
void build_list(VornSetupTimerList* out, Widget* parent, VornSceneSetupTimerData* data, bool with_callbacks) {
    auto cb = [with_callbacks](VarItemCallback callback) { return with_callbacks ? callback : nullptr; };
    const VornTimerConfig& config = data->timer_config;
    out->list = var_item_list_alloc(parent);
    out->mode = var_item_list_add_selector(out->list, "Mode", nullptr, vorn_timer_get_mode_names(),
                                           VornTimerModeMax, cb(mode_changed), data);
    var_item_set_value(out->mode, config.mode);
    out->items[VarItemListIdTime] =
        var_item_list_add_timebox(out->list, "Time", VORN_SETTINGS_TIME_MIN_MN, VORN_SETTINGS_TIME_MAX_MN,
                                  VORN_SETTINGS_MINUTES_STEP, cb(time_changed), data);
    var_item_set_value(out->items[VarItemListIdTime], static_cast<int32_t>(config.time_mn));
    out->items[VarItemListIdWork] =
        var_item_list_add_timebox(out->list, "Work", VORN_SETTINGS_PHASE_MIN_MN, VORN_SETTINGS_PHASE_MAX_MN,
                                  VORN_SETTINGS_MINUTES_STEP, cb(work_changed), data);
    var_item_set_value(out->items[VarItemListIdWork], static_cast<int32_t>(config.work_time_mn));
    out->items[VarItemListIdRest] =
        var_item_list_add_timebox(out->list, "Rest", VORN_SETTINGS_PHASE_MIN_MN, VORN_SETTINGS_PHASE_MAX_MN,
                                  VORN_SETTINGS_MINUTES_STEP, cb(rest_changed), data);
    var_item_set_value(out->items[VarItemListIdRest], static_cast<int32_t>(config.rest_time_mn));
    out->items[VarItemListIdCycles] =
        var_item_list_add_spinbox(out->list, "Cycles", nullptr, VORN_SETTINGS_CYCLES_MIN,
                                  VORN_SETTINGS_CYCLES_MAX, 1, cb(cycles_changed), data);
    var_item_set_value(out->items[VarItemListIdCycles], static_cast<int32_t>(config.cycle_count));
    out->items[VarItemListIdAutostart] =
        var_item_list_add_switch(out->list, "Autostart", cb(autostart_changed), data);
    var_item_set_value(out->items[VarItemListIdAutostart], config.enable_autostart ? 1 : 0);
    out->demo_mode = var_item_list_add_switch(out->list, "Demo mode", cb(demo_mode_changed), data);
    var_item_set_value(out->demo_mode, config.enable_demo_mode ? 1 : 0);
}

} // namespace

void vorn_scene_setup_timer_on_enter(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupTimerData* data = setup_timer_data(app);
    data->timer_config = app->settings.timer_config;
    // The editors accept only their own values; the file's were brought onto them when it was read.
    (void)vorn_settings_sanitize(&data->timer_config);

    gui_lock(app->gui);
    build_list(&data->front, app->front_window, data, true);
    build_list(&data->back, app->back_window, data, false);
    apply_mode(data);
    gui_unlock(app->gui);
}

bool vorn_scene_setup_timer_on_event(const SceneManagerEvent* event, void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    if (event->type == SceneManagerEventTypeBack) {
        vorn_pop_location(app);
    }
    return false;
}

void vorn_scene_setup_timer_on_exit(void* context) {
    VornApp* app = static_cast<VornApp*>(context);
    VornSceneSetupTimerData* data = setup_timer_data(app);
    gui_lock(app->gui);
    const VornTimerConfig config = data->timer_config;
    var_item_list_free(data->front.list);
    var_item_list_free(data->back.list);
    gui_unlock(app->gui);
    *data = {};

    // A sequence the engine still holds from before (left from the progress screen) belongs to the old
    // mode; resuming it under another mode would show a rest phase outside Interval mode.
    if (config.mode != app->settings.timer_config.mode) {
        vorn_timer_stop(app->vorn_timer);
    }
    vorn_timer_set_config(app->vorn_timer, &config);
    app->settings.timer_config = config;
    (void)vorn_settings_save(&app->settings);
}

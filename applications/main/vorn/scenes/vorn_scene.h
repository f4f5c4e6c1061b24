// SPDX-License-Identifier: Apache-2.0
#pragma once

// The status timer application's scenes: their ids (the order of the scene table), their handlers and their
// private data blocks.

#include "scene_manager.h"
#include "status_app.h"

#include "anim_image.h"
#include "anim_menu.h"
#include "flex_layout.h"
#include "image.h"
#include "label.h"
#include "menu.h"
#include "var_item_list.h"
#include "overview_label.h"
#include "pause_overlay.h"
#include "progress_view.h"
#include "run_later.h"
#include "timer_bar.h"
#include "timer_indicator.h"
#include "timer_label.h"
#include "vorn_timer.h"

// Each entry is X(CamelName, snake_name). Their order sets the scene ids and the row order of
// vorn_scenes. Each entry needs three handlers, vorn_scene_<snake>_on_enter, _on_exit and
// _on_event, plus a VornScene<Camel>Data struct, because the table and declaration macros paste
// both name forms.
#define VORN_SCENES(X)                                                                                       \
    X(Start, start)                                                                                          \
    X(Overview, overview)                                                                                    \
    X(Timer, timer)                                                                                          \
    X(Next, next)                                                                                            \
    X(Progress, progress)                                                                                    \
    X(Setup, setup)                                                                                          \
    X(SetupTimer, setup_timer)                                                                               \
    X(SetupTheme, setup_theme)

// Ids are numbered by position in VORN_SCENES, so Start is 0 and SetupTheme is 7.
// VornAppSceneIdCount is then 8, which sizes vorn_scenes.
enum VornAppSceneId : uint32_t {
#define VORN_SCENE_ID(name, lower) VornAppSceneId##name,
    VORN_SCENES(VORN_SCENE_ID)
#undef VORN_SCENE_ID
        VornAppSceneIdCount,
};

// Declares the enter, exit and event handler of every scene listed in VORN_SCENES, so the scene
// table in vorn_scene.cpp can refer to them.
#define VORN_SCENE_HANDLERS(name, lower)                                                                     \
    void vorn_scene_##lower##_on_enter(void* context);                                                       \
    void vorn_scene_##lower##_on_exit(void* context);                                                        \
    bool vorn_scene_##lower##_on_event(const SceneManagerEvent* event, void* context);
VORN_SCENES(VORN_SCENE_HANDLERS)
#undef VORN_SCENE_HANDLERS

extern const Scene vorn_scenes[VornAppSceneIdCount];

// front_layout, front_logo, front_menu, back_menu.
struct VornSceneStartData : StatusAppStartScreen {};

struct VornSceneOverviewData {
    AnimImage* front_bg_anim;
    OverviewLabel* front_overview_label;
    RunLater* run_later;
};

struct VornSceneTimerData {
    FlexLayout* front_flex;
    TimerIndicator* timer_indicator;
    TimerLabel* timer_label;
    TimerBar* timer_bar;
    PauseOverlay* pause_overlay;
    RunLater* run_later;
    // Copied from the engine's events in the engine thread; read in the application's thread after the
    // event that announced them.
    VornTimerMode timer_mode;
    VornTimerTime timer_time;
    VornTimerState timer_state;
    bool is_paused;
    bool is_force_ended;
};

// Sampled from the engine once, on entering Next. Both the waiting animation and the scene that a
// Start release leads to are chosen from this copy, so the two always match.
struct VornSceneNextData {
    AnimImage* front_anim;
    VornTimerState timer_state;
};

struct VornSceneProgressData {
    ProgressView* front_progress_view;
    Image* front_rest_image;
    RunLater* run_later;
};

struct VornSceneSetupData {
    Menu* front_menu;
    Menu* back_menu;
    uint32_t menu_idx; // the entry chosen last
};

// Indexes VornSetupTimerList::items. VarItemListIdCount, 5, is that array's length and is not an
// item.
enum VarItemListId : uint8_t {
    VarItemListIdTime = 0,
    VarItemListIdWork = 1,
    VarItemListIdRest = 2,
    VarItemListIdCycles = 3,
    VarItemListIdAutostart = 4,
    VarItemListIdCount = 5,
};

// One variable-item list with its items. The setup timer scene keeps two of these, front and back.
struct VornSetupTimerList {
    VarItemList* list;
    VarItem* mode;
    VarItem* items[VarItemListIdCount];
    VarItem* demo_mode;
};

struct VornSceneSetupTimerData {
    VornSetupTimerList front;
    VornSetupTimerList back;
    VornTimerConfig timer_config; // the configuration being edited
};

struct VornSceneSetupThemeData {
    Label* front_label;
    Label* back_label;
};

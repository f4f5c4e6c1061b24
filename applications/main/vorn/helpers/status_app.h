// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the two status applications (the status timer and the custom status) share: the record's common
// part (event loop, queues, scene manager, the records they hold, the front window with its transition
// overlay, the back column with the navigation bar and the timer card), the custom-event dispatch, the
// Back-key forwarding and the start screen. Each application's record derives from StatusApp, so the
// common fields keep their names.
//
// Three kinds of thread touch an application: its own (the event loop), the GUI thread (input and menu
// callbacks, which hold the GUI lock and only post events) and, for the status timer, the engine thread.

#include "anim_image.h"
#include "anim_menu.h"
#include "audio.h"
#include "flex_layout.h"
#include "gui.h"
#include "label.h"
#include "matter.h"
#include "menu.h"
#include "nav_bar.h"
#include "scene_manager.h"
#include "status_lights.h"
#include "timer_card.h"
#include "transition_overlay.h"

#include "core/event_loop.h"
#include "core/message_queue.h"

#include <stdint.h>

struct StatusApp {
    KivoEventLoop* event_loop;
    KivoMessageQueue* input_queue; // Back key presses forwarded from the GUI
    KivoMessageQueue* event_queue; // uint32 custom events
    SceneManager* scene_manager;
    StatusLights* status_lights;
    Audio* audio;
    Gui* gui;
    MatterSrv* matter;
    Widget* front_window;
    FlexLayout* back_container;
    Widget* back_window;
    TransitionOverlay* transition_overlay;
    TimerCard* timer_card;
    NavBar* nav_bar;
};

// Creates the loop, both queues (8 entries each) and the scene manager over `scenes` (with `context` as the
// scenes' context), opens "status_lights", "audio", "gui" and "matter", builds the front window, the
// transition overlay and the back column (navigation bar with `header_image`, back window, timer card) on
// the GUI's Main layer, and subscribes the queues. No scene is entered yet.
void status_app_init(StatusApp* app, const Scene* scenes, uint32_t scene_count, void* context,
                     const char* header_image);
// Frees the scene manager (the current scene exits), the widgets, the records, the queues and the loop.
void status_app_deinit(StatusApp* app);

// Custom events from the application's own thread or the engine thread: waits for room in the queue.
void status_app_send_custom_event(StatusApp* app, uint32_t event);
// Custom events from the GUI thread, which holds the GUI lock and must never wait for the application (the
// application may be waiting for that lock): a custom-event bit of the loop instead. Events posted between
// two turns of the loop are handled once each, in the order of their numbers. Only 0 to 15 (menu indices)
// and 100 to 115 can be posted; others are fatal.
void status_app_post_custom_event(StatusApp* app, uint32_t event);

// Freezes the front picture under the overlay with this preset, before the scene changes.
void status_app_prepare_transition(StatusApp* app, const TransitionOverlayPreset* preset);
// Plays the overlay from the frozen picture to the new one, at the end of a scene's enter.
void status_app_start_transition(StatusApp* app);
void status_app_push_location(StatusApp* app, const char* name);
void status_app_pop_location(StatusApp* app);

// The start screen: the logo and the animated two-entry menu on the front, the same two entries on the back.
struct StatusAppStartScreen {
    FlexLayout* front_layout;
    AnimImage* front_logo;
    AnimMenu* front_menu;
    Menu* back_menu;
};

struct StatusAppStartAssets {
    const char* logo;       // animation, played once
    const char* menu;       // the animated menu: 120 idle and 10 transition frames per entry
    const char* start_icon; // back menu icons
    const char* setup_icon;
};

// Hides the timer card, shows the navigation bar and builds the screen; the menu's choice (0 Start, 1 Setup)
// comes back as a custom event.
void status_app_start_screen_build(StatusApp* app, StatusAppStartScreen* screen,
                                   const StatusAppStartAssets* assets);
// Start was chosen: hides the navigation bar and shows the timer card without its header and time.
void status_app_start_screen_chosen(StatusApp* app);
void status_app_start_screen_free(StatusApp* app, StatusAppStartScreen* screen);

// A label with `text`, centred in `parent`.
Label* status_app_centred_label(Widget* parent, const char* text);

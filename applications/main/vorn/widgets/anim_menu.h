// SPDX-License-Identifier: Apache-2.0
#pragma once

// AnimMenu: the front start menu, a two-entry menu drawn by one animation. The ".anim" file holds, for each
// entry, its idle frames (the entry at rest) followed by its transition frames (the change to the other
// entry). Short Up moves from entry 0 to entry 1 and Short Down back; Short Ok or Start report the current
// entry to the callback.
//
// Under the GUI lock; the callback runs in the thread that delivers input, with the lock held. A null menu,
// parent or path and zero idle or transition frames are fatal.

#include "anim_image.h"

#include <stdint.h>

struct AnimMenu;

typedef void (*AnimMenuCallback)(uint32_t index, void* context);

struct AnimMenu {
    AnimImage anim_image;
    AnimMenuCallback callback; // null for none
    void* context;
    uint32_t idle_frames;       // per entry
    uint32_t transition_frames; // per entry
    uint32_t current_idx;       // the entry shown
    bool is_loaded;             // the animation file loaded
};

// "widget-anim-menu": derived from "widget-anim-image", content × content.
extern const GfxObjClass anim_menu_class;

AnimMenu* anim_menu_alloc(Widget* parent);
void anim_menu_free(AnimMenu* menu);
Widget* anim_menu_get_base(AnimMenu* menu);
// Loads the animation and plays entry 0 at rest in a loop. False when the file cannot be used (the
// placeholder shows then; the menu still follows the keys).
bool anim_menu_set_source(AnimMenu* menu, const char* path, uint32_t idle_frames, uint32_t transition_frames);
void anim_menu_set_callback(AnimMenu* menu, AnimMenuCallback callback, void* context);

// SPDX-License-Identifier: Apache-2.0
#include "anim_menu.h"

#include "core/check.h"

namespace {

// The cast assumes an AnimMenu starts with its `anim_image`, whose widget starts with the GfxObj
// base. `anim_menu_get_base` and `anim_menu_free` address the object through those same members.
AnimMenu* from_obj(GfxObj* obj) {
    return reinterpret_cast<AnimMenu*>(obj);
}

// In the source each entry takes a block of idle frames followed by its transition frames.
uint32_t entry_frames(const AnimMenu* menu) {
    return menu->idle_frames + menu->transition_frames;
}

// With 10 idle and 5 transition frames, entry 1 starts at 15 and plays frames 15 to 24.
void play_idle(AnimMenu* menu, uint32_t idx, bool wait_end) {
    const uint32_t begin = idx * entry_frames(menu);
    anim_image_set_range(&menu->anim_image, begin, begin + menu->idle_frames - 1, true, wait_end);
}

// This plays the old entry's transition frames and then the new entry's idle frames, requested
// with `wait_end` set. With 10 idle and 5 transition frames, moving from 0 to 1 plays 10 to 14,
// then 15 to 24. `current_idx` changes only after both ranges are requested.
void move_to(AnimMenu* menu, uint32_t idx) {
    const uint32_t old = menu->current_idx;
    anim_image_set_range(&menu->anim_image, menu->idle_frames + old * entry_frames(menu),
                         entry_frames(menu) * (old + 1) - 1, false, false);
    play_idle(menu, idx, true);
    anim_image_start(&menu->anim_image);
    menu->current_idx = idx;
}

// Only short presses count. Up moves only from 0 to 1 and Down only from 1 to 0, so the menu has
// two entries. The key is still consumed when nothing moves. Ok and Start report the current
// index.
bool input_feed(Widget* widget, const InputEvent* event) {
    AnimMenu* menu = reinterpret_cast<AnimMenu*>(widget);
    if (event->type != InputTypeShort) {
        return false;
    }
    switch (event->key) {
    case InputKeyUp:
        if (menu->current_idx == 0) {
            move_to(menu, 1);
        }
        return true;
    case InputKeyDown:
        if (menu->current_idx == 1) {
            move_to(menu, 0);
        }
        return true;
    case InputKeyOk:
    case InputKeyStart:
        if (menu->callback != nullptr) {
            menu->callback(menu->current_idx, menu->context);
        }
        return true;
    default:
        return false;
    }
}

// The input feed is hooked on the inherited anim_image widget, which is the widget the menu
// exposes.
void anim_menu_constructor(const GfxObjClass*, GfxObj* obj) {
    widget_set_input_feed_callback(&from_obj(obj)->anim_image.widget, input_feed);
}

} // namespace

// The class derives from `anim_image_class`; `instance_size` makes each allocation large enough
// for the menu's own fields.
const GfxObjClass anim_menu_class = {
    .base_class = &anim_image_class,
    .constructor = anim_menu_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-anim-menu",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(AnimMenu),
    .draw_main = nullptr,
    .content_size = nullptr,
};

AnimMenu* anim_menu_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&anim_menu_class, &parent->base));
}

void anim_menu_free(AnimMenu* menu) {
    kivo_check(menu);
    gfx_obj_delete(&menu->anim_image.widget.base);
}

Widget* anim_menu_get_base(AnimMenu* menu) {
    kivo_check(menu);
    return &menu->anim_image.widget;
}

// Zero counts are rejected because `entry_frames` would be 0 and every entry would map to the same
// frames. The index resets to 0 and entry 0's idle range starts even when loading failed; the load
// result is returned and kept in `is_loaded`.
bool anim_menu_set_source(AnimMenu* menu, const char* path, uint32_t idle_frames,
                          uint32_t transition_frames) {
    kivo_check(menu);
    kivo_check(path);
    kivo_check(idle_frames != 0 && transition_frames != 0, "AnimMenu: zero frames per entry");
    menu->idle_frames = idle_frames;
    menu->transition_frames = transition_frames;
    menu->current_idx = 0;
    menu->is_loaded = anim_image_set_source(&menu->anim_image, path);
    play_idle(menu, 0, false);
    anim_image_start(&menu->anim_image);
    return menu->is_loaded;
}

// A null callback is allowed; `input_feed` then consumes Ok and Start without reporting.
void anim_menu_set_callback(AnimMenu* menu, AnimMenuCallback callback, void* context) {
    kivo_check(menu);
    menu->callback = callback;
    menu->context = context;
}

// SPDX-License-Identifier: Apache-2.0
#include "graphics/group.h"

#include "gfx_private.h"

#include <string.h>

// Keeps focus groups: each group holds an ordered, growable array of objects with at most one
// focused, and all groups are chained from g_gfx.groups. Every focus change goes through
// set_focus, which clears Focused and Edited on the old object and sends it Defocused, then marks
// the new one Focused, scrolls it into view when flagged, sends Focused and calls the group's
// focus callback. Each object records its group in obj->group, which adding, removing and clearing
// keep in step with the array. Removing the focused object moves focus to the neighbour now at its
// index, unless that neighbour lies in a tree being deleted.
struct GfxGroup {
    GfxObj** objs;
    uint32_t count, capacity;
    int32_t focused; // index, -1 for none
    bool wrap;
    // Mirrors the Edited state of the focused object; every focus change resets it.
    bool editing;
    GfxGroupFocusCb focus_cb;
    void* user_data;
    GfxGroup* next;
};

GfxGroup* gfx_group_create(void) {
    kivo_check(g_gfx.initialized, "gfx: not initialised");
    auto* g = static_cast<GfxGroup*>(kivo_malloc(sizeof(GfxGroup)));
    // No object is focused until one is added; the new group goes to the front of the global list.
    g->focused = -1;
    g->next = g_gfx.groups;
    g_gfx.groups = g;
    return g;
}

static void set_focus(GfxGroup* g, int32_t idx) {
    // Choosing the index already focused does nothing, so no events or callback fire.
    if (idx == g->focused) {
        return;
    }
    if (g->focused >= 0) {
        GfxObj* old = g->objs[g->focused];
        gfx_obj_clear_state(old, GfxStateFocused | GfxStateEdited);
        gfx_obj_send_event(old, GfxEventDefocused, nullptr);
    }
    // Editing never survives a focus change, including a change to no object (idx -1).
    g->editing = false;
    g->focused = idx;
    if (idx >= 0) {
        GfxObj* obj = g->objs[idx];
        gfx_obj_add_state(obj, GfxStateFocused);
        if (gfx_obj_has_flag(obj, GfxObjFlagScrollOnFocus)) {
            gfx_obj_scroll_to_view(obj);
        }
        gfx_obj_send_event(obj, GfxEventFocused, nullptr);
    }
    if (g->focus_cb != nullptr) {
        g->focus_cb(g);
    }
}

void gfx_group_delete(GfxGroup* group) {
    kivo_check(group != nullptr);
    gfx_group_remove_all_objs(group);
    for (GfxGroup** link = &g_gfx.groups; *link != nullptr; link = &(*link)->next) {
        if (*link == group) {
            *link = group->next;
            break;
        }
    }
    if (group->objs != nullptr) {
        kivo_free(group->objs);
    }
    kivo_free(group);
}

void gfx_group_delete_all(void) {
    while (g_gfx.groups != nullptr) {
        gfx_group_delete(g_gfx.groups);
    }
}

void gfx_group_add_obj(GfxGroup* group, GfxObj* obj) {
    kivo_check(group != nullptr && obj != nullptr);
    if (obj->group == group) {
        return;
    }
    if (obj->group != nullptr) {
        gfx_group_remove_obj(obj);
    }
    if (group->count == group->capacity) {
        // Capacity grows 8, 16, 32 and so on, copying the old entries into the new array.
        const uint32_t capacity = group->capacity == 0 ? 8 : group->capacity * 2;
        auto* grown = static_cast<GfxObj**>(kivo_malloc(capacity * sizeof(GfxObj*)));
        if (group->objs != nullptr) {
            memcpy(grown, group->objs, group->count * sizeof(GfxObj*));
            kivo_free(group->objs);
        }
        group->objs = grown;
        group->capacity = capacity;
    }
    group->objs[group->count++] = obj;
    obj->group = group;
    // Whenever nothing is focused, adding an object focuses index 0, which is the new object only
    // when the group was empty.
    if (group->focused < 0) {
        set_focus(group, 0);
    }
}

static bool in_deleted_tree(const GfxObj* obj) {
    for (; obj != nullptr; obj = obj->parent) {
        if (obj->deleting) {
            return true;
        }
    }
    return false;
}

// Takes obj out of its group; `tell` says whether the object may still be told (not while deleting).
static void remove_obj(GfxObj* obj, bool tell) {
    GfxGroup* g = obj->group;
    if (g == nullptr) {
        return;
    }
    int32_t idx = -1;
    for (uint32_t i = 0; i < g->count; i++) {
        if (g->objs[i] == obj) {
            idx = (int32_t)i;
            break;
        }
    }
    // Cleared even when the array does not list obj, so the object never keeps pointing at a group
    // that lacks it.
    obj->group = nullptr;
    if (idx < 0) {
        return;
    }
    const bool was_focused = idx == g->focused;
    // While deleting (tell false) the object's state is left untouched; only the group's
    // bookkeeping changes.
    if (was_focused && tell) {
        gfx_obj_clear_state(obj, GfxStateFocused | GfxStateEdited);
    }
    memmove(&g->objs[idx], &g->objs[idx + 1], (g->count - (uint32_t)idx - 1) * sizeof(GfxObj*));
    g->count--;
    // Later entries shift down a slot, so a focus index past the removed one follows its object:
    // focused 3, removing index 1, gives focused 2.
    if (g->focused > idx) {
        g->focused--;
    } else if (was_focused) {
        g->focused = -1;
        g->editing = false;
        if (g->count > 0) {
            // The object that slid into idx takes focus, or the new last one when the removed
            // object was last: count 3 after removal, removing index 3 focuses index 2.
            const int32_t next = idx < (int32_t)g->count ? idx : (int32_t)g->count - 1;
            // A neighbour inside a tree that is being deleted must not be focused (its parents may already
            // hold freed children).
            if (!in_deleted_tree(g->objs[next])) {
                set_focus(g, next);
            }
        }
    }
}

void gfx_group_remove_obj(GfxObj* obj) {
    kivo_check(obj != nullptr);
    remove_obj(obj, true);
}

// Used during deletion: the object leaves its group without any state change or event of its own.
void gfx_group_forget_obj(GfxObj* obj) {
    remove_obj(obj, false);
}

void gfx_group_remove_all_objs(GfxGroup* group) {
    kivo_check(group != nullptr);
    // Only the focused object's state is cleared; no Defocused event or focus callback fires, and
    // the array keeps its memory for later adds.
    if (group->focused >= 0) {
        gfx_obj_clear_state(group->objs[group->focused], GfxStateFocused | GfxStateEdited);
    }
    for (uint32_t i = 0; i < group->count; i++) {
        group->objs[i]->group = nullptr;
    }
    group->count = 0;
    group->focused = -1;
    group->editing = false;
}

void gfx_group_focus_obj(GfxObj* obj) {
    kivo_check(obj != nullptr && obj->group != nullptr, "gfx: object not in a group");
    GfxGroup* g = obj->group;
    for (uint32_t i = 0; i < g->count; i++) {
        if (g->objs[i] == obj) {
            // Focusing the already focused object only leaves edit mode, since set_focus returns
            // early for the same index.
            if ((int32_t)i == g->focused) {
                gfx_group_set_editing(g, false);
            }
            set_focus(g, (int32_t)i);
            return;
        }
    }
}

static void focus_step(GfxGroup* g, int32_t step) {
    if (g->count == 0) {
        return;
    }
    // With nothing focused both directions land on index 0. Past either end the step stops unless
    // wrap is set, which turns -1 into count - 1 and count into 0.
    int32_t idx = g->focused < 0 ? 0 : g->focused + step;
    if (idx < 0 || idx >= (int32_t)g->count) {
        if (!g->wrap) {
            return;
        }
        idx = idx < 0 ? (int32_t)g->count - 1 : 0;
    }
    set_focus(g, idx);
}

void gfx_group_focus_next(GfxGroup* group) {
    kivo_check(group != nullptr);
    focus_step(group, 1);
}

void gfx_group_focus_prev(GfxGroup* group) {
    kivo_check(group != nullptr);
    focus_step(group, -1);
}

GfxObj* gfx_group_get_focused(const GfxGroup* group) {
    kivo_check(group != nullptr);
    return group->focused >= 0 ? group->objs[group->focused] : nullptr;
}

void gfx_group_set_wrap(GfxGroup* group, bool wrap) {
    kivo_check(group != nullptr);
    group->wrap = wrap;
}

void gfx_group_set_editing(GfxGroup* group, bool editing) {
    kivo_check(group != nullptr);
    group->editing = editing;
    if (group->focused >= 0) {
        // The Edited state follows the flag on the focused object; with none focused only the flag
        // changes.
        gfx_obj_set_state(group->objs[group->focused], GfxStateEdited, editing);
    }
}

bool gfx_group_get_editing(const GfxGroup* group) {
    kivo_check(group != nullptr);
    return group->editing;
}

uint32_t gfx_group_get_obj_count(const GfxGroup* group) {
    kivo_check(group != nullptr);
    return group->count;
}

GfxObj* gfx_group_get_obj(const GfxGroup* group, uint32_t idx) {
    kivo_check(group != nullptr);
    // An index past the end gives null rather than failing a check.
    return idx < group->count ? group->objs[idx] : nullptr;
}

void gfx_group_set_focus_cb(GfxGroup* group, GfxGroupFocusCb cb) {
    kivo_check(group != nullptr);
    group->focus_cb = cb;
}

void gfx_group_set_user_data(GfxGroup* group, void* user_data) {
    kivo_check(group != nullptr);
    group->user_data = user_data;
}

void* gfx_group_get_user_data(const GfxGroup* group) {
    kivo_check(group != nullptr);
    return group->user_data;
}

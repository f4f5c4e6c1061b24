// SPDX-License-Identifier: Apache-2.0
#pragma once

// Focus groups: an ordered list of objects of which at most one is focused (state GfxStateFocused, and
// GfxStateEdited while the group is editing). Moving the focus does not wrap by default. A newly focused
// object scrolls its parents to show it (GfxObjFlagScrollOnFocus). Under the library lock.

#include <stdint.h>

#include "graphics/types.h"

typedef void (*GfxGroupFocusCb)(GfxGroup* group);

GfxGroup* gfx_group_create(void);
// Removes every object from the group (their focus state is cleared) and frees it.
void gfx_group_delete(GfxGroup* group);
// Appends obj (an object is in at most one group; it leaves its old one). The first object added is
// focused.
void gfx_group_add_obj(GfxGroup* group, GfxObj* obj);
// Removes obj from its group, if any; the focus moves to the next object (or the previous at the end).
void gfx_group_remove_obj(GfxObj* obj);
void gfx_group_remove_all_objs(GfxGroup* group);
// Focuses obj (in this group); editing ends.
void gfx_group_focus_obj(GfxObj* obj);
// Focus the next / previous object; at the end nothing happens unless wrapping is on.
void gfx_group_focus_next(GfxGroup* group);
void gfx_group_focus_prev(GfxGroup* group);
GfxObj* gfx_group_get_focused(const GfxGroup* group);
void gfx_group_set_wrap(GfxGroup* group, bool wrap);
// Editing marks the focused object GfxStateEdited.
void gfx_group_set_editing(GfxGroup* group, bool editing);
bool gfx_group_get_editing(const GfxGroup* group);
uint32_t gfx_group_get_obj_count(const GfxGroup* group);
GfxObj* gfx_group_get_obj(const GfxGroup* group, uint32_t idx);
// Called after the focus moved.
void gfx_group_set_focus_cb(GfxGroup* group, GfxGroupFocusCb cb);
void gfx_group_set_user_data(GfxGroup* group, void* user_data);
void* gfx_group_get_user_data(const GfxGroup* group);

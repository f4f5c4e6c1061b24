// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "var_item_list.h"

#include "graphics/group.h"

struct VarItemEditor {
    Widget widget;
    GfxObj* left_arrow;
    GfxObj* value_label;
    GfxObj* right_arrow;
    VarItemType type;
    int32_t min, max, step, value;
    uint8_t flags;  // VarItemFlag
    char* suffix;   // own copy, or null
    char** choices; // own copies, choice_count of them (selectors)
    uint32_t choice_count;
    VarItemCallback callback; // may be null
    void* context;
};

struct VarItem {
    Widget widget;
    GfxObj* cursor;
    GfxObj* label;
    VarItemEditor* editor;
};

struct VarItemList {
    Widget widget;
    GfxGroup* group;      // the rows, no wrap
    VarItem* edited_item; // null while not editing
};

// Writes the value text and the arrows' states after every change.
void var_item_editor_update(VarItemEditor* editor);

// SPDX-License-Identifier: Apache-2.0
#include "menu_i.h"

#include "core/check.h"
#include "graphics/style.h"

void menu_column_constructor(const GfxObjClass*, GfxObj* obj) {
    MenuColumn* column = reinterpret_cast<MenuColumn*>(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
    gfx_obj_set_scrollbar_mode(obj, GfxScrollbarModeAuto);
    // The group lives as long as the column and is deleted in menu_column_destructor.
    column->group = gfx_group_create();
}

void menu_column_destructor(const GfxObjClass*, GfxObj* obj) {
    gfx_group_delete(reinterpret_cast<MenuColumn*>(obj)->group);
}

bool menu_column_input(Widget* widget, const InputEvent* event) {
    // Events other than short presses return false so another handler can take them.
    if (event->type != InputTypeShort) {
        return false;
    }
    MenuColumn* column = reinterpret_cast<MenuColumn*>(widget);
    switch (event->key) {
    // Up moves to the next row in the order added, and Down to the previous one.
    case InputKeyUp:
        gfx_group_focus_next(column->group);
        return true;
    case InputKeyDown:
        gfx_group_focus_prev(column->group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        GfxObj* focused = gfx_group_get_focused(column->group);
        // With no focused row, Ok and Start are not consumed.
        if (focused == nullptr) {
            return false;
        }
        // Every object in the group was added by menu_column_add_row, so it starts with a MenuRow.
        MenuRow* row = reinterpret_cast<MenuRow*>(focused);
        // A row without a callback still consumes the key.
        if (row->callback != nullptr) {
            row->callback(row->context, row->index);
        }
        return true;
    }
    default:
        return false;
    }
}

MenuRow* menu_column_add_row(MenuColumn* column, const GfxObjClass* cls, uint32_t index,
                             MenuItemCallback callback, void* context) {
    // cls must describe a type that starts with MenuRow, since its fields are written through that
    // cast.
    MenuRow* row = reinterpret_cast<MenuRow*>(gfx_obj_class_create(cls, &column->widget.base));
    row->index = index;
    row->callback = callback;
    row->context = context;
    gfx_group_add_obj(column->group, &row->widget.base);
    return row;
}

void menu_column_select(MenuColumn* column, uint32_t position) {
    // Positions follow the group's order, which is the order the rows were added.
    kivo_check(position < gfx_group_get_obj_count(column->group), "Menu: item index out of range");
    gfx_group_focus_obj(gfx_group_get_obj(column->group, position));
}

uint32_t menu_column_selected(MenuColumn* column) {
    GfxObj* focused = gfx_group_get_focused(column->group);
    const uint32_t count = gfx_group_get_obj_count(column->group);
    // A linear search gives the focused row's place in the group.
    for (uint32_t i = 0; i < count; i++) {
        if (gfx_group_get_obj(column->group, i) == focused) {
            return i;
        }
    }
    return 0;
}

void menu_row_constructor(const GfxObjClass*, GfxObj* obj) {
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    // A row is not scrollable on its own.
    gfx_obj_clear_flag(obj, GfxObjFlagScrollable);
}

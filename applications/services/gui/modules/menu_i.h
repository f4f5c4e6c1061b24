// SPDX-License-Identifier: Apache-2.0
#pragma once

// What Menu and Submenu share: a column of rows in a focus group, and the keys.

#include "menu.h"
#include "submenu.h"

#include "graphics/group.h"

struct MenuColumn {
    Widget widget;
    GfxGroup* group; // the rows, no wrap
};

// Every row starts with this.
struct MenuRow {
    Widget widget;
    uint32_t index;
    MenuItemCallback callback; // may be null
    void* context;
};

struct Menu {
    MenuColumn column;
};

struct MenuItem {
    MenuRow row;
    GfxObj* icon;
    GfxObj* label;
    GfxObj* sub_label;
    GfxObj* arrow;
};

struct Submenu {
    MenuColumn column;
};

struct SubmenuItem {
    MenuRow row;
    GfxObj* cursor;
    GfxObj* label;
};

void menu_column_constructor(const GfxObjClass* cls, GfxObj* obj);
void menu_column_destructor(const GfxObjClass* cls, GfxObj* obj);
bool menu_column_input(Widget* widget, const InputEvent* event);
// Creates a row of cls in the column and adds it to the group.
MenuRow* menu_column_add_row(MenuColumn* column, const GfxObjClass* cls, uint32_t index,
                             MenuItemCallback callback, void* context);
void menu_column_select(MenuColumn* column, uint32_t position);
uint32_t menu_column_selected(MenuColumn* column);
// A row of "label" and the other row parts share the flex row set-up.
void menu_row_constructor(const GfxObjClass* cls, GfxObj* obj);

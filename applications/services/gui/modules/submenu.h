// SPDX-License-Identifier: Apache-2.0
#pragma once

// Submenu: a menu of text rows ("widget-submenu-item"), each a cursor "▹" shown on the focused row and a
// wrapping label. Keys, focus and callbacks as the Menu's.
//
// Under the GUI lock. A null submenu or label and a selected index at or beyond the row count are fatal.

#include "menu.h"

struct Submenu;

extern const GfxObjClass submenu_class;      // "widget-submenu", 100 % × 100 %
extern const GfxObjClass submenu_item_class; // "widget-submenu-item", 100 % × content

Submenu* submenu_alloc(Widget* parent);
void submenu_free(Submenu* submenu);
Widget* submenu_get_base(Submenu* submenu);

void submenu_add_item(Submenu* submenu, const char* label, uint32_t index, MenuItemCallback callback,
                      void* context);
void submenu_set_selected_item_index(Submenu* submenu, uint32_t index);
uint32_t submenu_get_selected_item_index(Submenu* submenu);

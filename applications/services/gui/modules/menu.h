// SPDX-License-Identifier: Apache-2.0
#pragma once

// Menu: a column of rows ("widget-menu-item"), each an icon, a label (grows), a sub-label (clipped, shown
// when not empty) and, when a sub-label is given, an arrow ">" in the theme's small font. The rows form a
// focus group that does not wrap; the menu jumps to the focused row. The focused row's icon, sub-label and
// arrow take the focused state with it.
//
// Keys (Short presses only, others are not consumed): Up focuses the next row, Down the previous; Ok and
// Start call the focused row's callback with the row's index.
//
// Under the GUI lock; callbacks run in the thread that delivers the key (the GUI thread). A null menu,
// label or icon and a selected index at or beyond the row count are fatal.

#include "widget.h"

#include <stdint.h>

// index: the one given when the row was added.
typedef void (*MenuItemCallback)(void* context, uint32_t index);

struct Menu;

extern const GfxObjClass menu_class;      // "widget-menu", 100 % × 100 %
extern const GfxObjClass menu_item_class; // "widget-menu-item", 100 % × content

Menu* menu_alloc(Widget* parent);
void menu_free(Menu* menu);
Widget* menu_get_base(Menu* menu);

// icon_source: the path of a ".bin" image (a file that cannot be read shows no icon). sub_label may be null
// (no arrow either).
void menu_add_item(Menu* menu, const char* label, const char* sub_label, const char* icon_source,
                   uint32_t index, MenuItemCallback callback, void* context);
// Focuses the row at this position (from 0, in the order added).
void menu_set_selected_item_index(Menu* menu, uint32_t index);
// The position of the focused row (0 with no rows).
uint32_t menu_get_selected_item_index(Menu* menu);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "graphics/obj.h"

// Whether the object's class or one of its ancestors has this name: themes know the classes by name only,
// and a widget may derive from the class the theme styles.
bool theme_class_is(const GfxObj* obj, const char* name);

enum ThemeDisplay : uint8_t {
    ThemeDisplayFront = 0,
    ThemeDisplayBack = 1,
};

// The rows of the view classes (menus, value editor, QR card, progress bar, slider and status views, timer
// label and card): styles obj, whose parent (null for a layer root) is already known.
void theme_apply_views(ThemeDisplay display, GfxObj* obj);

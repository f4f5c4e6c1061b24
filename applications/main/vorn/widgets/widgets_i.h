// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers shared by the status timer's widgets; not part of their interface.

#include "widget.h"

#include "graphics/color.h"
#include "graphics/obj.h"
#include "graphics/style.h"

namespace vorn_widgets {

// A plain box that neither scrolls nor shows a scrollbar, content × content.
inline GfxObj* plain_alloc(GfxObj* parent) {
    GfxObj* obj = gfx_obj_create(parent);
    gfx_obj_clear_flag(obj, GfxObjFlagScrollable);
    gfx_obj_set_scrollbar_mode(obj, GfxScrollbarModeOff);
    return obj;
}

inline GfxColor to_gfx(Color color) {
    return gfx_color_make(color.r, color.g, color.b);
}

inline void fill(GfxObj* obj, uint32_t rgb) {
    gfx_obj_set_style_bg_color(obj, gfx_color_hex(rgb), GfxPartMain);
    gfx_obj_set_style_bg_opa(obj, GFX_OPA_COVER, GfxPartMain);
}

} // namespace vorn_widgets

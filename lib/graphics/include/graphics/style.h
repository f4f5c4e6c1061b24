// SPDX-License-Identifier: Apache-2.0
#pragma once

// Local style values of objects, per part and state (GfxStyleSelector). The library resolves them into a
// GfxStyleValues whenever the values or the object's state change, so drawing never searches.
//
// Text values (colour, opacity, font, line space, alignment) are inherited from the parent when the
// object has no value of its own for its current state; all others fall back to the defaults below.

#include <stdint.h>

#include "graphics/types.h"

struct GfxStyleValues {
    GfxColor bg_color;      // default white
    GfxOpa bg_opa;          // default 0 (transparent)
    GfxColor bg_grad_color; // default black
    GfxGradDir bg_grad_dir; // default none
    bool clip_corner;       // children clipped to the rounded corners; default false
    GfxCoord radius;        // default 0
    GfxCoord pad_left, pad_right, pad_top, pad_bottom, pad_row, pad_column; // default 0
    GfxCoord margin_left, margin_right, margin_top, margin_bottom;          // default 0, may be negative
    GfxColor text_color;                                                    // inherited; default black
    GfxOpa text_opa;                                                        // inherited; default 255
    const GfxFont* text_font;          // inherited; default null (no text drawn)
    GfxCoord text_line_space;          // inherited; default 0
    GfxTextAlign text_align;           // inherited; default auto
    GfxOpa image_opa;                  // default 255
    GfxColor image_recolor;            // default black
    GfxOpa image_recolor_opa;          // default 0 (no recolouring)
    GfxOpa opa;                        // of the object and its children; default 255
    GfxBlendMode blend_mode;           // of the object and its children; default normal
    GfxCoord translate_x, translate_y; // moves the object (and children) after layout; default 0
    GfxCoord scrollbar_width;          // default 2
    GfxColor scrollbar_color;          // default grey #808080
    GfxOpa scrollbar_opa;              // default 255
};

enum GfxStyleProp : uint8_t {
    GfxStylePropBgColor = 0,
    GfxStylePropBgOpa,
    GfxStylePropBgGradColor,
    GfxStylePropBgGradDir,
    GfxStylePropClipCorner,
    GfxStylePropRadius,
    GfxStylePropPadLeft,
    GfxStylePropPadRight,
    GfxStylePropPadTop,
    GfxStylePropPadBottom,
    GfxStylePropPadRow,
    GfxStylePropPadColumn,
    GfxStylePropMarginLeft,
    GfxStylePropMarginRight,
    GfxStylePropMarginTop,
    GfxStylePropMarginBottom,
    GfxStylePropTextColor,
    GfxStylePropTextOpa,
    GfxStylePropTextFont,
    GfxStylePropTextLineSpace,
    GfxStylePropTextAlign,
    GfxStylePropImageOpa,
    GfxStylePropImageRecolor,
    GfxStylePropImageRecolorOpa,
    GfxStylePropOpa,
    GfxStylePropBlendMode,
    GfxStylePropTranslateX,
    GfxStylePropTranslateY,
    GfxStylePropScrollbarWidth,
    GfxStylePropScrollbarColor,
    GfxStylePropScrollbarOpa,
    GfxStylePropCount,
};

struct GfxStyleEntry {
    GfxStyleProp prop;
    uint16_t state;
    uint32_t part;
    union {
        int32_t num;
        const void* ptr;
    } value;
};

// The resolved values of the main part for the object's current state.
const GfxStyleValues* gfx_obj_get_style(const GfxObj* obj);
// Resolves the values of any part for the object's current state into out.
void gfx_obj_resolve_style(const GfxObj* obj, GfxPart part, GfxStyleValues* out);
// Removes every local value (the theme's included).
void gfx_obj_remove_style_all(GfxObj* obj);

// Setters: each stores the value for the selector's part and states, resolves the object (and the text
// values of its descendants) anew, marks it for redrawing (and for layout when the value changes sizes)
// and sends GfxEventStyleChanged.
void gfx_obj_set_style_bg_color(GfxObj* obj, GfxColor value, GfxStyleSelector selector);
void gfx_obj_set_style_bg_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);
void gfx_obj_set_style_bg_grad_color(GfxObj* obj, GfxColor value, GfxStyleSelector selector);
void gfx_obj_set_style_bg_grad_dir(GfxObj* obj, GfxGradDir value, GfxStyleSelector selector);
void gfx_obj_set_style_clip_corner(GfxObj* obj, bool value, GfxStyleSelector selector);
void gfx_obj_set_style_radius(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_left(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_right(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_top(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_bottom(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_row(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_column(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_all(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_hor(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_ver(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_pad_gap(GfxObj* obj, GfxCoord value, GfxStyleSelector selector); // row and column
void gfx_obj_set_style_margin_left(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_margin_right(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_margin_top(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_margin_bottom(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_text_color(GfxObj* obj, GfxColor value, GfxStyleSelector selector);
void gfx_obj_set_style_text_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);
void gfx_obj_set_style_text_font(GfxObj* obj, const GfxFont* value, GfxStyleSelector selector);
void gfx_obj_set_style_text_line_space(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_text_align(GfxObj* obj, GfxTextAlign value, GfxStyleSelector selector);
void gfx_obj_set_style_image_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);
void gfx_obj_set_style_image_recolor(GfxObj* obj, GfxColor value, GfxStyleSelector selector);
void gfx_obj_set_style_image_recolor_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);
void gfx_obj_set_style_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);
void gfx_obj_set_style_blend_mode(GfxObj* obj, GfxBlendMode value, GfxStyleSelector selector);
void gfx_obj_set_style_translate_x(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_translate_y(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_scrollbar_width(GfxObj* obj, GfxCoord value, GfxStyleSelector selector);
void gfx_obj_set_style_scrollbar_color(GfxObj* obj, GfxColor value, GfxStyleSelector selector);
void gfx_obj_set_style_scrollbar_opa(GfxObj* obj, GfxOpa value, GfxStyleSelector selector);

// Getters of the main part's resolved values (current state).
GfxColor gfx_obj_get_style_bg_color(const GfxObj* obj);
GfxOpa gfx_obj_get_style_bg_opa(const GfxObj* obj);
GfxOpa gfx_obj_get_style_opa(const GfxObj* obj);
const GfxFont* gfx_obj_get_style_text_font(const GfxObj* obj);
GfxColor gfx_obj_get_style_text_color(const GfxObj* obj);
GfxCoord gfx_obj_get_style_translate_y(const GfxObj* obj);

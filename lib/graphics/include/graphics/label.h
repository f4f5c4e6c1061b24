// SPDX-License-Identifier: Apache-2.0
#pragma once

// Label: a text drawn with the text style values (font, colour, opacity, line space, alignment).
// Under the library lock.

#include <stdint.h>

#include "graphics/obj.h"

// What a label does with text that does not fit its box.
enum GfxLabelLongMode : uint8_t {
    GfxLabelLongModeWrap = 0,           // break lines at the width; the height may grow (content height)
    GfxLabelLongModeDots = 1,           // wrap; the last line that fits ends with "..."
    GfxLabelLongModeScroll = 2,         // one line, moved back and forth when wider than the box
    GfxLabelLongModeScrollCircular = 3, // one line, moved left round and round when wider than the box
    GfxLabelLongModeClip = 4,           // wrap; what leaves the box is cut off
};

extern const GfxObjClass gfx_label_class; // "label", content × content

GfxObj* gfx_label_create(GfxObj* parent);
// Copies the text (UTF-8).
void gfx_label_set_text(GfxObj* label, const char* text);
void gfx_label_set_text_fmt(GfxObj* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* gfx_label_get_text(const GfxObj* label);
void gfx_label_set_long_mode(GfxObj* label, GfxLabelLongMode mode);
GfxLabelLongMode gfx_label_get_long_mode(const GfxObj* label);
// Milliseconds of one pass of the scrolling modes (default 3000).
void gfx_label_set_scroll_duration(GfxObj* label, uint32_t ms);
// Colour commands: "#RRGGBB text#" draws text in that colour (default off).
void gfx_label_set_recolor(GfxObj* label, bool on);

// Width in pixels of the widest line of text in font (colour commands skipped when recolor is set).
GfxCoord gfx_text_get_width(const char* text, const GfxFont* font, bool recolor);
// Width of the label's text with its font.
GfxCoord gfx_label_get_text_width(GfxObj* label);

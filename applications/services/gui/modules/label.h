// SPDX-License-Identifier: Apache-2.0
#pragma once

// Label: a text in the display theme's font and colour unless told otherwise, with the long-content modes
// of the graphics library. A widget ("widget-label", content × content by default) holding one graphics
// label; the inner label takes content size in each dimension in which the widget has content size, and
// fills the widget in the others, so a label given a width wraps or scrolls inside it.
//
// Under the GUI lock. A null label, text or format, a rate of 0 and an out-of-range enumeration value are
// fatal.

#include "gui.h"
#include "widget.h"

#include <stdint.h>

enum LabelFontSize : uint8_t {
    LabelFontSizeSmall = 0,
    LabelFontSizeNormal = 1,
    LabelFontSizeLarge = 2,
};

enum TextAlign : uint8_t {
    TextAlignAuto = 0,
    TextAlignLeft = 1,
    TextAlignCenter = 2,
    TextAlignRight = 3,
};

enum LabelLongContentMode : uint8_t {
    LabelLongContentModeWrap = 0,
    LabelLongContentModeDots = 1,
    LabelLongContentModeScroll = 2,
    LabelLongContentModeScrollCircular = 3,
    LabelLongContentModeClip = 4,
};

struct Label {
    Widget widget;
    GfxObj* label; // the graphics label, which keeps its own copy of the text
    GuiFont font;  // the font set with label_set_font, GuiFontMax while the theme's
};

extern const GfxObjClass label_class; // "widget-label", content × content

Label* label_alloc(Widget* parent);
void label_free(Label* label);
Widget* label_get_base(Label* label);

// Copies the text.
void label_set_text(Label* label, const char* text);
void label_set_text_fmt(Label* label, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* label_get_text(Label* label);
// Colour from r, g, b and text opacity from a.
void label_set_text_color(Label* label, Color color);
// The theme's small, normal or large font of the label's display.
void label_set_text_font_size(Label* label, LabelFontSize size);
// One of the system's fonts (GuiFontMax or above is fatal).
void label_set_font(Label* label, GuiFont font);
// Extra pixels between lines.
void label_set_line_spacing(Label* label, GfxCoord spacing);
void label_set_text_align(Label* label, TextAlign align);
// duration: milliseconds of one pass of the scrolling modes (ignored by the others).
void label_set_long_content_mode(Label* label, LabelLongContentMode mode, uint32_t duration);
// Milliseconds for one pass at rate_ppm pixels a minute: (text width + 3 × the width of a space) × 60000 /
// rate_ppm, in the label's font.
uint32_t label_calculate_scroll_duration(Label* label, uint32_t rate_ppm);

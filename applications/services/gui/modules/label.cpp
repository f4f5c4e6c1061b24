// SPDX-License-Identifier: Apache-2.0
#include "label.h"

#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "core/kivo_string.h"
#include "graphics/display.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <stdarg.h>

namespace {

// Converts a rate in pixels per minute into milliseconds: one pass lasts width × 60000 / rate.
constexpr uint32_t kMsPerMinute = 60000;

// Valid only for objects made from label_class, whose instance is a Label that starts with its
// widget.
Label* from_obj(GfxObj* obj) {
    return reinterpret_cast<Label*>(obj);
}

// The inner label follows the widget: content where the widget is sized to content, the widget's full
// content box elsewhere. Sizes are not styles here, so this runs on every style and layout change.
void follow_widget_size(Label* label) {
    GfxObj* obj = &label->widget.base;
    // These read the size settings, not the resolved sizes. For example, a widget set to content
    // width and 100 px height gets an inner label of content width and 100 % height.
    const bool content_w = gfx_obj_get_width_setting(obj) == GFX_SIZE_CONTENT;
    const bool content_h = gfx_obj_get_height_setting(obj) == GFX_SIZE_CONTENT;
    gfx_obj_set_size(label->label, content_w ? GFX_SIZE_CONTENT : gfx_pct(100),
                     content_h ? GFX_SIZE_CONTENT : gfx_pct(100));
}

void label_constructor(const GfxObjClass*, GfxObj* obj) {
    Label* label = from_obj(obj);
    // The inner label is the widget's only child. It is sized here as well because no style or
    // layout event has run yet.
    label->label = gfx_label_create(obj);
    // GuiFontMax means no system font has been chosen, so the theme's font applies.
    label->font = GuiFontMax;
    follow_widget_size(label);
}

// Any of these three changes can alter a size setting, so each one re-runs follow_widget_size; all
// other events are ignored.
void label_event(const GfxObjClass*, GfxEvent* event) {
    if (event->code == GfxEventStyleChanged || event->code == GfxEventLayoutChanged ||
        event->code == GfxEventSizeChanged) {
        follow_widget_size(from_obj(event->target));
    }
}

} // namespace

const GfxObjClass label_class = {
    .base_class = &widget_class,
    .constructor = label_constructor,
    .destructor = nullptr,
    .event_cb = label_event,
    .name = "widget-label",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(Label),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Label* label_alloc(Widget* parent) {
    kivo_check(parent);
    // Creating the object runs label_constructor before the pointer is returned.
    return from_obj(gfx_obj_class_create(&label_class, &parent->base));
}

void label_free(Label* label) {
    kivo_check(label);
    gfx_obj_delete(&label->widget.base);
}

Widget* label_get_base(Label* label) {
    kivo_check(label);
    return &label->widget;
}

void label_set_text(Label* label, const char* text) {
    kivo_check(label);
    kivo_check(text);
    gfx_label_set_text(label->label, text);
}

void label_set_text_fmt(Label* label, const char* format, ...) {
    kivo_check(label);
    kivo_check(format);
    va_list args;
    va_start(args, format);
    // The temporary string is freed right after, because the graphics label keeps its own copy of
    // the text.
    KivoString* text = kivo_string_alloc_vprintf(format, args);
    va_end(args);
    gfx_label_set_text(label->label, kivo_string_get_cstr(text));
    kivo_string_free(text);
}

const char* label_get_text(Label* label) {
    kivo_check(label);
    return gfx_label_get_text(label->label);
}

void label_set_text_color(Label* label, Color color) {
    kivo_check(label);
    // Only r, g and b go into the GfxColor; the alpha becomes the text opacity.
    gfx_obj_set_style_text_color(label->label, GfxColor{color.b, color.g, color.r}, GfxPartMain);
    gfx_obj_set_style_text_opa(label->label, color.a, GfxPartMain);
}

void label_set_text_font_size(Label* label, LabelFontSize size) {
    kivo_check(label);
    // The cast maps 0 to 2 straight onto ThemeFontSize, so both enumerations must keep the same
    // numbering. This does not change label->font.
    kivo_check(size <= LabelFontSizeLarge, "Label: font size out of range");
    const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(&label->widget.base));
    gfx_obj_set_style_text_font(label->label, theme_get_font(theme, static_cast<ThemeFontSize>(size)),
                                GfxPartMain);
}

void label_set_font(Label* label, GuiFont font) {
    kivo_check(label);
    kivo_check(font < GuiFontMax, "Label: font out of range");
    // The chosen font is stored so the label remembers it; label_set_text_font_size leaves this
    // field as it was.
    label->font = font;
    gfx_obj_set_style_text_font(label->label, gui_font_to_lvgl(font), GfxPartMain);
}

void label_set_line_spacing(Label* label, GfxCoord spacing) {
    kivo_check(label);
    gfx_obj_set_style_text_line_space(label->label, spacing, GfxPartMain);
}

void label_set_text_align(Label* label, TextAlign align) {
    kivo_check(label);
    kivo_check(align <= TextAlignRight, "Label: alignment out of range");
    // The direct cast needs TextAlign 0 to 3 to keep the order of GfxTextAlign.
    gfx_obj_set_style_text_align(label->label, static_cast<GfxTextAlign>(align), GfxPartMain);
}

void label_set_long_content_mode(Label* label, LabelLongContentMode mode, uint32_t duration) {
    kivo_check(label);
    kivo_check(mode <= LabelLongContentModeClip, "Label: long content mode out of range");
    // The direct cast needs modes 0 to 4 to match GfxLabelLongMode. The duration is set for every
    // mode.
    gfx_label_set_long_mode(label->label, static_cast<GfxLabelLongMode>(mode));
    gfx_label_set_scroll_duration(label->label, duration);
}

uint32_t label_calculate_scroll_duration(Label* label, uint32_t rate_ppm) {
    kivo_check(label);
    kivo_check(rate_ppm != 0, "Label: scroll rate of 0");
    const GfxFont* font = gfx_obj_get_style_text_font(label->label);
    // Sums are taken in 64 bits so that width × 60000 cannot overflow. Example: text 100 px and a
    // 4 px space give 112; at 600 ppm that is 112 × 60000 / 600 = 11200 ms. With no font, the
    // spaces count as 0.
    const uint64_t width =
        static_cast<uint64_t>(gfx_label_get_text_width(label->label)) +
        3 * static_cast<uint64_t>(font != nullptr ? gfx_text_get_width(" ", font, false) : 0);
    const uint64_t duration = width * kMsPerMinute / rate_ppm;
    // A result above 32 bits is clamped to UINT32_MAX.
    return duration > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(duration);
}

// SPDX-License-Identifier: Apache-2.0
#include "timer_card.h"

#include "display_mirror_i.h"
#include "timer_card_i.h"
#include "view_classes.h"
#include "widgets_i.h"

#include "lvgl_addons/themes.h"

#include "core/check.h"
#include "graphics/display.h"
#include "graphics/label.h"

namespace {

// Seconds in an hour; from this value on the time gains an hours field.
constexpr uint32_t kHour = 3600;

// Valid only for objects made through timer_card_widget_class, whose instances are
// sizeof(TimerCard).
TimerCard* from_obj(GfxObj* obj) {
    return reinterpret_cast<TimerCard*>(obj);
}

// Black text in the inherited font, or with small set in the theme's small font for the parent's
// display, so the parent must already belong to a display.
GfxObj* black_label(GfxObj* parent, const char* text, bool small) {
    GfxObj* label = gfx_label_create(parent);
    gfx_label_set_text(label, text);
    gfx_obj_set_style_text_color(label, gfx_color_black(), GfxPartMain);
    if (small) {
        const GfxTheme* theme = gfx_display_get_theme(gfx_obj_get_display(parent));
        gfx_obj_set_style_text_font(label, theme_get_font(theme, ThemeFontSizeSmall), GfxPartMain);
    }
    return label;
}

Image* image(GfxObj* parent, const char* path) {
    Image* img = image_alloc(widget_from_obj(parent));
    (void)image_set_source(img, path); // the placeholder until the file is on the card
    return img;
}

// Makes the card a centred column and builds only the header row, the two images 4 px either side
// of "ACTIVE"; the mirror and the time row are added later by finish.
void timer_card_constructor(const GfxObjClass*, GfxObj* obj) {
    TimerCard* card = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowColumn);
    gfx_obj_set_flex_align(obj, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);

    GfxObj* top = vorn_widgets::plain_alloc(obj);
    gfx_obj_set_flex_flow(top, GfxFlexFlowRow);
    gfx_obj_set_flex_align(top, GfxFlexAlignStart, GfxFlexAlignCenter, GfxFlexAlignCenter);
    gfx_obj_set_style_pad_column(top, 4, GfxPartMain);
    card->left_image = image(top, TIMER_CARD_LEFT_IMAGE_PATH);
    card->top_static_text = black_label(top, "ACTIVE", true);
    card->right_image = image(top, TIMER_CARD_RIGHT_IMAGE_PATH);
}

// The mirror comes between the header and the time, so the rest of the card is built once it exists.
void finish(TimerCard* card, DisplayMirror* mirror) {
    GfxObj* obj = &card->widget.base;
    card->display_mirror = mirror;
    GfxObj* frame = &display_mirror_get_base(mirror)->base;
    // The mirror spans the card's width with 6 px rounded corners that clip what it draws, a 1 px
    // side and 2 px vertical inset, on black.
    gfx_obj_set_width(frame, gfx_pct(100));
    gfx_obj_set_style_radius(frame, 6, GfxPartMain);
    gfx_obj_set_style_clip_corner(frame, true, GfxPartMain);
    gfx_obj_set_style_pad_left(frame, 1, GfxPartMain);
    gfx_obj_set_style_pad_right(frame, 1, GfxPartMain);
    gfx_obj_set_style_pad_ver(frame, 2, GfxPartMain);
    vorn_widgets::fill(frame, 0x000000);

    // The time row aligns its items to their bottoms so the time and the small "LEFT" share a
    // line, and its negative margins pull it 2 px nearer the mirror and the card's end.
    GfxObj* bottom = vorn_widgets::plain_alloc(obj);
    gfx_obj_set_flex_flow(bottom, GfxFlexFlowRow);
    gfx_obj_set_flex_align(bottom, GfxFlexAlignStart, GfxFlexAlignEnd, GfxFlexAlignEnd);
    gfx_obj_set_style_pad_column(bottom, 2, GfxPartMain);
    gfx_obj_set_style_margin_top(bottom, -2, GfxPartMain);
    gfx_obj_set_style_margin_bottom(bottom, -2, GfxPartMain);
    // Empty until timer_card_set_time is called, and in the inherited font.
    card->bottom_timer_text = black_label(bottom, "", false);
    card->bottom_static_text = black_label(bottom, "LEFT", true);
    // Raises "LEFT" 2 px above the shared bottom line.
    gfx_obj_set_style_translate_y(card->bottom_static_text, -2, GfxPartMain);
}

// Hides by full transparency only, so the object keeps its text.
void set_opa(GfxObj* obj, bool show) {
    gfx_obj_set_style_opa(obj, show ? GFX_OPA_COVER : GFX_OPA_TRANSP, GfxPartMain);
}

} // namespace

const GfxObjClass timer_card_widget_class = {
    .base_class = &timer_card_class,
    .constructor = timer_card_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-timer-card",
    .width_def = gfx_pct(100),
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(TimerCard),
    .draw_main = nullptr,
    .content_size = nullptr,
};

// Both allocators must run finish right after creation, since the constructor leaves the mirror
// and the time row unbuilt; this one hands the front display to the mirror.
TimerCard* timer_card_alloc_for(Widget* parent, GfxDisplay* front) {
    kivo_check(parent);
    TimerCard* card = from_obj(gfx_obj_class_create(&timer_card_widget_class, &parent->base));
    finish(card, display_mirror_alloc_for(&card->widget, front));
    return card;
}

TimerCard* timer_card_alloc(Widget* parent) {
    kivo_check(parent);
    TimerCard* card = from_obj(gfx_obj_class_create(&timer_card_widget_class, &parent->base));
    finish(card, display_mirror_alloc(&card->widget));
    return card;
}

void timer_card_free(TimerCard* card) {
    kivo_check(card);
    gfx_obj_delete(&card->widget.base);
}

Widget* timer_card_get_base(TimerCard* card) {
    kivo_check(card);
    return &card->widget;
}

void timer_card_show_header(TimerCard* card, bool show) {
    kivo_check(card);
    set_opa(&card->left_image->widget.base, show);
    set_opa(card->top_static_text, show);
    set_opa(&card->right_image->widget.base, show);
}

void timer_card_show_time(TimerCard* card, bool show) {
    kivo_check(card);
    set_opa(card->bottom_timer_text, show);
    set_opa(card->bottom_static_text, show);
}

// 3600 is a multiple of 60, so time_s % 60 is the seconds within the minute; 45296 s gives 12 h,
// 2096 s left → 34 min, and 56 s, so "12:34:56". Hours are neither padded nor capped, so 360000 s
// reads "100:00:00".
void timer_card_set_time(TimerCard* card, uint32_t time_s) {
    kivo_check(card);
    const unsigned long hours = time_s / kHour;
    const unsigned long minutes = time_s % kHour / 60;
    const unsigned long seconds = time_s % 60;
    if (time_s >= kHour) {
        gfx_label_set_text_fmt(card->bottom_timer_text, "%lu:%02lu:%02lu", hours, minutes, seconds);
    } else {
        gfx_label_set_text_fmt(card->bottom_timer_text, "%02lu:%02lu", minutes, seconds);
    }
}

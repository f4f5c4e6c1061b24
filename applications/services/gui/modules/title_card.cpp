// SPDX-License-Identifier: Apache-2.0
#include "title_card.h"

#include "core/check.h"
#include "graphics/color.h"
#include "graphics/label.h"
#include "graphics/style.h"

namespace {

// Builds a widget that shows an image and a white text label side by side in a flex row centred on
// every axis. title_card_alloc creates the object through gfx_obj_class_create, which runs the
// constructor that makes both children; the setters only change the image source or the label text
// afterwards. from_obj reinterprets an object created with title_card_class, whose instance_size
// is sizeof(TitleCard), as the card.
TitleCard* from_obj(GfxObj* obj) {
    return reinterpret_cast<TitleCard*>(obj);
}

void title_card_constructor(const GfxObjClass*, GfxObj* obj) {
    TitleCard* card = from_obj(obj);
    gfx_obj_set_flex_flow(obj, GfxFlexFlowRow);
    gfx_obj_set_flex_align(obj, GfxFlexAlignCenter, GfxFlexAlignCenter, GfxFlexAlignCenter);
    // The icon is created before the label, so the row shows it on the left.
    card->icon = image_alloc(reinterpret_cast<Widget*>(obj));
    card->title_label = gfx_label_create(obj);
    gfx_obj_set_style_text_color(card->title_label, gfx_color_white(), GfxPartMain);
}

} // namespace

const GfxObjClass title_card_class = {
    .base_class = &widget_class,
    .constructor = title_card_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-title-card",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(TitleCard),
    .draw_main = nullptr,
    .content_size = nullptr,
};

TitleCard* title_card_alloc(Widget* parent) {
    // A null parent or card is fatal here rather than passed on to the graphics layer.
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&title_card_class, &parent->base));
}

void title_card_free(TitleCard* card) {
    kivo_check(card);
    gfx_obj_delete(&card->widget.base);
}

Widget* title_card_get_base(TitleCard* card) {
    kivo_check(card);
    return &card->widget;
}

void title_card_set_icon(TitleCard* card, const char* path) {
    kivo_check(card);
    kivo_check(path);
    (void)image_set_source(card->icon, path); // a bad file shows the placeholder
}

void title_card_set_title(TitleCard* card, const char* text) {
    kivo_check(card);
    kivo_check(text);
    gfx_label_set_text(card->title_label, text);
}

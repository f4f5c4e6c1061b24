// SPDX-License-Identifier: Apache-2.0
#include "progress_bar.h"

#include "core/check.h"

namespace {

// Upper limit of a fill width in per cent; progress_bar_set_value clamps larger values to it, so
// the fill never grows wider than the track.
constexpr uint8_t kFull = 100;

// The cast holds only for objects made from progress_bar_class, whose instance_size is
// sizeof(ProgressBar), so the memory behind the GfxObj is a whole ProgressBar.
ProgressBar* from_obj(GfxObj* obj) {
    return reinterpret_cast<ProgressBar*>(obj);
}

// Stops the track from scrolling and adds the fill child at 0 % width and full height, so a new
// bar shows empty until a value is set.
void progress_bar_constructor(const GfxObjClass*, GfxObj* obj) {
    ProgressBar* bar = from_obj(obj);
    gfx_obj_clear_flag(obj, GfxObjFlagScrollable);
    bar->fill = gfx_obj_create(obj);
    gfx_obj_set_size(bar->fill, gfx_pct(0), gfx_pct(100));
}

} // namespace

const GfxObjClass progress_bar_class = {
    .base_class = &widget_class,
    .constructor = progress_bar_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-progress-bar",
    .width_def = gfx_pct(100),
    .height_def = gfx_pct(100),
    .instance_size = sizeof(ProgressBar),
    .draw_main = nullptr,
    .content_size = nullptr,
};

ProgressBar* progress_bar_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&progress_bar_class, &parent->base));
}

void progress_bar_free(ProgressBar* bar) {
    kivo_check(bar);
    gfx_obj_delete(&bar->widget.base);
}

Widget* progress_bar_get_base(ProgressBar* bar) {
    kivo_check(bar);
    return &bar->widget;
}

void progress_bar_set_value(ProgressBar* bar, uint8_t value) {
    kivo_check(bar);
    // The clamp runs before gfx_pct: a value of 150 gives gfx_pct(100), so the fill is the full
    // track, and 40 gives a fill 40 % as wide as the track.
    gfx_obj_set_width(bar->fill, gfx_pct(value > kFull ? kFull : value));
}

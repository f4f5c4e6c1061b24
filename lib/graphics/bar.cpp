// SPDX-License-Identifier: Apache-2.0
#include "graphics/bar.h"

#include "draw.h"

namespace {

// obj comes first so that a GfxObj pointer of this class can be reinterpreted as a GfxBar.
// instance_size in gfx_bar_class makes the allocation large enough for the whole struct.
struct GfxBar {
    GfxObj obj;
    int32_t min, max, value;
};

// The class check fails on any object not created from gfx_bar_class or a class derived from it.
GfxBar* as_bar(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_bar_class), "gfx: not a bar");
    return reinterpret_cast<GfxBar*>(const_cast<GfxObj*>(obj));
}

// The constructor sets the default range 0 .. 100 and turns off scrolling for bars.
void bar_constructor(const GfxObjClass*, GfxObj* obj) {
    GfxBar* bar = reinterpret_cast<GfxBar*>(obj);
    bar->min = 0;
    bar->max = 100;
    obj->flags &= (uint16_t)~GfxObjFlagScrollable;
}

void bar_draw(GfxObj* obj, GfxDrawCtx* ctx) {
    const GfxBar* bar = reinterpret_cast<GfxBar*>(obj);
    GfxArea box;
    gfx_obj_get_content_area(obj, &box);
    const GfxCoord w = gfx_area_width(&box);
    // The fill is proportional within the range, computed in 64 bits. With width 100, range 0 ..
    // 100 and value 30, fill_w is 30. max > min is kept by gfx_bar_set_range and by the default
    // range.
    const GfxCoord fill_w = (GfxCoord)((int64_t)w * (bar->value - bar->min) / (bar->max - bar->min));
    if (fill_w <= 0 || gfx_area_height(&box) <= 0) {
        return;
    }
    GfxStyleValues ind;
    gfx_obj_resolve_style(obj, GfxPartIndicator, &ind);
    if (ind.bg_opa == 0) {
        return;
    }
    GfxArea area = box;
    area.x2 = box.x1 + fill_w - 1;
    // The gradient spans the whole track, so a part-filled bar shows the start of it.
    if (ind.bg_grad_dir == GfxGradDirHor) {
        const GfxArea saved = ctx->clip;
        GfxArea clip;
        if (gfx_area_intersect(&clip, &area, &ctx->clip)) {
            ctx->clip = clip;
            gfx_draw_rect(ctx, &box, ind.bg_color, ind.bg_opa, ind.radius, ind.bg_grad_dir,
                          ind.bg_grad_color);
        }
        // The caller's clip must be restored whether or not anything was drawn.
        ctx->clip = saved;
        return;
    }
    // Without a horizontal gradient, only the filled area is drawn, in the flat indicator colour.
    gfx_draw_rect(ctx, &area, ind.bg_color, ind.bg_opa, ind.radius, GfxGradDirNone, ind.bg_color);
}

} // namespace

const GfxObjClass gfx_bar_class = {
    .base_class = &gfx_obj_class,
    .constructor = bar_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "bar",
    .width_def = 100,
    .height_def = 10,
    .instance_size = sizeof(GfxBar),
    .draw_main = bar_draw,
    .content_size = nullptr,
};

GfxObj* gfx_bar_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_bar_class, parent);
}

// Narrowing the range re-clamps the stored value. Invalidation is unconditional because the fill
// width changes with the range even when the value stays the same.
void gfx_bar_set_range(GfxObj* obj, int32_t min, int32_t max) {
    GfxBar* bar = as_bar(obj);
    kivo_check(min < max, "gfx: bar range");
    bar->min = min;
    bar->max = max;
    gfx_bar_set_value(obj, bar->value);
    gfx_obj_invalidate(obj);
}

// The value is clamped to min .. max, and the bar is redrawn only when the clamped value differs
// from the stored one.
void gfx_bar_set_value(GfxObj* obj, int32_t value) {
    GfxBar* bar = as_bar(obj);
    value = value < bar->min ? bar->min : (value > bar->max ? bar->max : value);
    if (bar->value != value) {
        bar->value = value;
        gfx_obj_invalidate(obj);
    }
}

int32_t gfx_bar_get_value(const GfxObj* obj) {
    return as_bar(obj)->value;
}

int32_t gfx_bar_get_min_value(const GfxObj* obj) {
    return as_bar(obj)->min;
}

int32_t gfx_bar_get_max_value(const GfxObj* obj) {
    return as_bar(obj)->max;
}

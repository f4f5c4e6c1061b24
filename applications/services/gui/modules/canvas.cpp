// SPDX-License-Identifier: Apache-2.0
#include "canvas.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "graphics/canvas.h"
#include "graphics/color.h"

// The fill and line settings are stored in the library's colour format and applied by each later
// draw call.
struct Canvas {
    Widget widget;
    GfxObj* canvas;
    uint8_t* buffer; // width × height RGB888 pixels
    GfxColor fill_color;
    GfxOpa fill_opa;
    GfxColor line_color;
    GfxOpa line_opa;
    uint16_t line_width;
    uint32_t draw_depth; // nested begins not yet ended
};

namespace {

// Three bytes per RGB888 pixel: a 40 × 20 canvas takes 40 × 20 × 3 = 2400 bytes.
constexpr uint32_t kBytesPerPixel = 3;

Canvas* from_obj(GfxObj* obj) {
    return reinterpret_cast<Canvas*>(obj);
}

// The GfxColor aggregate is filled in the order b, g, r, so red (r 255, g 0, b 0) becomes {0, 0,
// 255}.
GfxColor rgb(Color color) {
    return GfxColor{color.b, color.g, color.r};
}

// The buffer is freed here, after the canvas child that draws into it has been deleted.
void canvas_view_destructor(const GfxObjClass*, GfxObj* obj) {
    kivo_free(from_obj(obj)->buffer); // the graphics canvas, a child, is gone already
}

} // namespace

const GfxObjClass canvas_view_class = {
    .base_class = &widget_class,
    .constructor = nullptr,
    .destructor = canvas_view_destructor,
    .event_cb = nullptr,
    .name = "widget-canvas",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(Canvas),
    .draw_main = nullptr,
    .content_size = nullptr,
};

Canvas* canvas_alloc(Widget* parent, uint16_t width, uint16_t height) {
    kivo_check(parent);
    kivo_check(width != 0 && height != 0, "Canvas: size of 0");
    Canvas* canvas = from_obj(gfx_obj_class_create(&canvas_view_class, &parent->base));
    gfx_obj_clear_flag(&canvas->widget.base, GfxObjFlagScrollable);
    // The buffer is allocated before the graphics canvas exists and is handed to it with the size;
    // the library draws straight into this memory.
    canvas->buffer = static_cast<uint8_t*>(kivo_malloc(static_cast<size_t>(width) * height * kBytesPerPixel));
    canvas->canvas = gfx_canvas_create(&canvas->widget.base);
    gfx_canvas_set_buffer(canvas->canvas, canvas->buffer, width, height, GfxColorFormatRgb888);
    canvas->fill_color = gfx_color_white();
    canvas->fill_opa = GFX_OPA_COVER;
    canvas->line_color = gfx_color_white();
    canvas->line_opa = GFX_OPA_COVER;
    canvas->line_width = 1;
    return canvas;
}

void canvas_free(Canvas* canvas) {
    kivo_check(canvas);
    gfx_obj_delete(&canvas->widget.base);
}

Widget* canvas_get_base(Canvas* canvas) {
    kivo_check(canvas);
    return &canvas->widget;
}

void canvas_draw_begin(Canvas* canvas) {
    kivo_check(canvas);
    // Only the outermost begin opens the library's draw layer. For begin, begin, end, end, the
    // layer opens at the first begin and is finished at the second end.
    if (canvas->draw_depth++ == 0) {
        gfx_canvas_layer_begin(canvas->canvas);
    }
}

void canvas_draw_end(Canvas* canvas) {
    kivo_check(canvas);
    kivo_check(canvas->draw_depth > 0, "Canvas: end without begin");
    // A redraw is requested only when the outermost end finishes the layer and the finish returns
    // 0.
    if (--canvas->draw_depth == 0 && gfx_canvas_layer_finish(canvas->canvas) == 0) {
        gfx_obj_invalidate(canvas->canvas);
    }
}

void canvas_clear(Canvas* canvas) {
    kivo_check(canvas);
    // Uses opaque black whatever the fill colour is.
    gfx_canvas_fill_bg(canvas->canvas, gfx_color_black(), GFX_OPA_COVER);
}

void canvas_set_fill_color(Canvas* canvas, Color color) {
    kivo_check(canvas);
    canvas->fill_color = rgb(color);
    // The colour's a becomes the opacity, so an a of 0 makes later fills and filled boxes
    // invisible.
    canvas->fill_opa = color.a;
}

void canvas_set_line_color(Canvas* canvas, Color color) {
    kivo_check(canvas);
    canvas->line_color = rgb(color);
    canvas->line_opa = color.a;
}

void canvas_set_line_width(Canvas* canvas, uint16_t width) {
    kivo_check(canvas);
    canvas->line_width = width;
}

void canvas_fill(Canvas* canvas) {
    kivo_check(canvas);
    gfx_canvas_fill_bg(canvas->canvas, canvas->fill_color, canvas->fill_opa);
}

void canvas_draw_pixel(Canvas* canvas, int32_t x, int32_t y, Color color) {
    kivo_check(canvas);
    // A pixel takes its own colour and opacity, not the fill or line settings.
    gfx_canvas_set_px(canvas->canvas, x, y, rgb(color), color.a);
}

void canvas_draw_line(Canvas* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kivo_check(canvas);
    gfx_canvas_draw_line(canvas->canvas, x1, y1, x2, y2, canvas->line_color, canvas->line_opa,
                         canvas->line_width);
}

void canvas_draw_rect(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, bool fill) {
    kivo_check(canvas);
    if (fill) {
        gfx_canvas_fill_rect(canvas->canvas, x, y, width, height, canvas->fill_color, canvas->fill_opa);
    } else {
        gfx_canvas_draw_rect(canvas->canvas, x, y, width, height, canvas->line_color, canvas->line_opa,
                             canvas->line_width);
    }
}

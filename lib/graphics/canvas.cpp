// SPDX-License-Identifier: Apache-2.0
#include "graphics/canvas.h"

#include "gfx_private.h"
#include "graphics/color.h"
#include "image_obj_private.h"

namespace {

enum class CanvasOpKind : uint8_t { Fill, Outline, Line };

// One drawing call. Fill and Outline: the box x1 .. x2 × y1 .. y2 (inclusive, 64-bit so that x + w cannot
// overflow), size = border width; Line: the two ends, size = line width.
struct CanvasOp {
    CanvasOpKind kind;
    GfxColor color;
    GfxOpa opa;
    uint16_t size;
    int64_t x1, y1, x2, y2;
};

// image comes first so the canvas can be used as the image object its class derives from. dsc
// describes buffer to that image. The canvas never frees buffer; only ops is freed, in drop_ops.
struct GfxCanvas {
    GfxImage image;
    GfxImageDsc dsc;
    uint8_t* buffer;
    bool layer_open;
    CanvasOp* ops; // queued while the layer is open
    uint32_t op_count, op_capacity;
};

GfxCanvas* as_canvas(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_canvas_class), "gfx: not a canvas");
    return reinterpret_cast<GfxCanvas*>(const_cast<GfxObj*>(obj));
}

// This weights s by a out of 255 and rounds to nearest. With s 255, d 0 and a 128, the result is
// 128.
inline uint8_t mix(uint32_t s, uint32_t d, uint32_t a) {
    return (uint8_t)((s * a + d * (255u - a) + 127u) / 255u);
}

uint32_t px_size(GfxColorFormat cf) {
    return gfx_color_format_bpp(cf) / 8u;
}

// Channels are stored blue first. For any format not listed, the pixel is left unchanged.
void blend_px(const GfxCanvas* c, uint8_t* p, GfxColor color, GfxOpa opa) {
    switch (c->dsc.cf) {
    case GfxColorFormatL8:
        p[0] = mix(gfx_color_luminance(color), p[0], opa);
        break;
    case GfxColorFormatRgb888:
        p[0] = mix(color.blue, p[0], opa);
        p[1] = mix(color.green, p[1], opa);
        p[2] = mix(color.red, p[2], opa);
        break;
    case GfxColorFormatArgb8888: {
        // Straight alpha: the result's alpha is the union of both coverages.
        const uint32_t da = p[3];
        // With opa 128 over da 255, oa is 255. Over a fully transparent pixel (da 0), oa is just
        // 128.
        const uint32_t oa = opa + da * (255u - opa) / 255u;
        if (oa == 0) {
            p[0] = p[1] = p[2] = p[3] = 0;
            break;
        }
        // The destination colour is weighted by its own alpha times what the source leaves, and
        // the sum is divided by oa. This turns the blend back into straight colour, with rounding.
        auto ch = [&](uint32_t s, uint32_t d) {
            return (uint8_t)((s * opa + d * da * (255u - opa) / 255u + oa / 2u) / oa);
        };
        p[0] = ch(color.blue, p[0]);
        p[1] = ch(color.green, p[1]);
        p[2] = ch(color.red, p[2]);
        p[3] = (uint8_t)oa;
        break;
    }
    case GfxColorFormatArgb8888Premultiplied: {
        // Source colour times opa is its premultiplied form, so each channel, alpha included, uses
        // the same over formula.
        const uint32_t keep = 255u - opa;
        p[0] = (uint8_t)((color.blue * opa + p[0] * keep + 127u) / 255u);
        p[1] = (uint8_t)((color.green * opa + p[1] * keep + 127u) / 255u);
        p[2] = (uint8_t)((color.red * opa + p[2] * keep + 127u) / 255u);
        p[3] = (uint8_t)((255u * opa + p[3] * keep + 127u) / 255u);
        break;
    }
    default:
        break;
    }
}

// Blends the pixels x1 .. x2 × y1 .. y2 (inclusive, any values) that lie on the canvas.
void blend_area(GfxCanvas* c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, GfxColor color, GfxOpa opa) {
    // Nothing is drawn without a buffer or at zero opacity, and queued ops can still reach here in
    // that state.
    if (c->buffer == nullptr || opa == 0) {
        return;
    }
    // Clipping happens in 64 bits, so coordinates far outside the canvas cannot wrap before they
    // are clamped.
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 >= c->dsc.w ? c->dsc.w - 1 : x2;
    y2 = y2 >= c->dsc.h ? c->dsc.h - 1 : y2;
    if (x1 > x2 || y1 > y2) {
        return;
    }
    const uint32_t size = px_size(c->dsc.cf);
    for (int64_t y = y1; y <= y2; y++) {
        // Rows are stride bytes apart. x1 and y are within the canvas here, so the offset fits.
        uint8_t* p = c->buffer + (uint32_t)y * c->dsc.stride + (uint32_t)x1 * size;
        for (int64_t x = x1; x <= x2; x++, p += size) {
            blend_px(c, p, color, opa);
        }
    }
}

// a × b / c rounded to the nearest integer, halves away from zero; |a| <= c, |b| <= c, c > 0, all below
// 2^32, so the product fits an unsigned 64-bit value.
int64_t mul_div_round(int64_t a, int64_t b, int64_t c) {
    // Rounding is done on magnitudes and the sign is reapplied. 5 × 3 / 4 = 3.75 gives 4, and -1 ×
    // 1 / 2 gives -1.
    const bool negative = (a < 0) != (b < 0);
    const uint64_t ua = (uint64_t)(a < 0 ? -a : a);
    const uint64_t ub = (uint64_t)(b < 0 ? -b : b);
    const uint64_t q = (ua * ub + (uint64_t)c / 2u) / (uint64_t)c;
    return negative ? -(int64_t)q : (int64_t)q;
}

void draw_line(GfxCanvas* c, const CanvasOp& op) {
    const int64_t w = op.size;
    // A width of 3 puts 1 pixel before the centre and 1 after; a width of 4 puts 1 before and 2
    // after.
    const int64_t before = (w - 1) / 2; // thickening before the centre pixel; w - 1 - before after it
    const int64_t dx = (int64_t)op.x2 - op.x1;
    const int64_t dy = (int64_t)op.y2 - op.y1;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    // A zero-length line is drawn as a w × w square around the point.
    if (adx == 0 && ady == 0) {
        blend_area(c, op.x1 - before, op.y1 - before, op.x1 - before + w - 1, op.y1 - before + w - 1,
                   op.color, op.opa);
        return;
    }
    // Only the steps along the longer axis that can reach the canvas are visited.
    if (adx >= ady) {
        const int64_t lo = op.x1 < op.x2 ? op.x1 : op.x2;
        const int64_t hi = op.x1 < op.x2 ? op.x2 : op.x1;
        const int64_t first = lo > 0 ? lo : 0;
        const int64_t last = hi < c->dsc.w - 1 ? hi : c->dsc.w - 1;
        for (int64_t x = first; x <= last; x++) {
            // The minor coordinate is measured from x1 and flipped when the line runs leftwards.
            // From (0,0) to (4,2), x = 1, 2 and 3 give y = 1, 1 and 2. |x - x1| <= adx and ady <=
            // adx here, which meets mul_div_round's limits.
            const int64_t y = op.y1 + mul_div_round(x - op.x1, dy, adx) * (dx < 0 ? -1 : 1);
            blend_area(c, x, y - before, x, y - before + w - 1, op.color, op.opa);
        }
    } else {
        const int64_t lo = op.y1 < op.y2 ? op.y1 : op.y2;
        const int64_t hi = op.y1 < op.y2 ? op.y2 : op.y1;
        const int64_t first = lo > 0 ? lo : 0;
        const int64_t last = hi < c->dsc.h - 1 ? hi : c->dsc.h - 1;
        for (int64_t y = first; y <= last; y++) {
            const int64_t x = op.x1 + mul_div_round(y - op.y1, dx, ady) * (dy < 0 ? -1 : 1);
            blend_area(c, x - before, y, x - before + w - 1, y, op.color, op.opa);
        }
    }
}

void draw_rect_outline(GfxCanvas* c, const CanvasOp& op) {
    const int64_t x1 = op.x1;
    const int64_t y1 = op.y1;
    const int64_t x2 = op.x2;
    const int64_t y2 = op.y2;
    const int64_t b = op.size;
    // When the borders leave no interior, the whole box is filled. For example, a box 5 wide with
    // border 3 is filled, while border 2 leaves one column inside.
    if (x1 + 2 * b > x2 || y1 + 2 * b > y2) {
        blend_area(c, x1, y1, x2, y2, op.color, op.opa);
        return;
    }
    // Four bands that do not overlap: top and bottom across the whole width, the sides between them.
    blend_area(c, x1, y1, x2, y1 + b - 1, op.color, op.opa);
    blend_area(c, x1, y2 - b + 1, x2, y2, op.color, op.opa);
    blend_area(c, x1, y1 + b, x1 + b - 1, y2 - b, op.color, op.opa);
    blend_area(c, x2 - b + 1, y1 + b, x2, y2 - b, op.color, op.opa);
}

void execute(GfxCanvas* c, const CanvasOp& op) {
    switch (op.kind) {
    case CanvasOpKind::Fill:
        blend_area(c, op.x1, op.y1, op.x2, op.y2, op.color, op.opa);
        break;
    case CanvasOpKind::Outline:
        draw_rect_outline(c, op);
        break;
    case CanvasOpKind::Line:
        draw_line(c, op);
        break;
    }
}

// Draws now, or queues while a layer is open.
void submit(GfxCanvas* c, const CanvasOp& op) {
    // Outside a layer, each op draws at once and invalidates the object.
    if (!c->layer_open) {
        execute(c, op);
        gfx_obj_invalidate(&c->image.obj);
        return;
    }
    if (c->op_count == c->op_capacity) {
        // The queue doubles as it grows: 8, 16, 32 and so on. Existing ops are copied before the
        // old array is freed.
        const uint32_t capacity = c->op_capacity == 0 ? 8u : c->op_capacity * 2u;
        auto* ops = static_cast<CanvasOp*>(kivo_malloc(capacity * sizeof(CanvasOp)));
        for (uint32_t i = 0; i < c->op_count; i++) {
            ops[i] = c->ops[i];
        }
        kivo_free(c->ops);
        c->ops = ops;
        c->op_capacity = capacity;
    }
    c->ops[c->op_count++] = op;
}

void drop_ops(GfxCanvas* c) {
    kivo_free(c->ops);
    c->ops = nullptr;
    c->op_count = 0;
    c->op_capacity = 0;
}

// Only the op queue is freed; the pixel buffer belongs to the caller.
void canvas_destructor(const GfxObjClass*, GfxObj* obj) {
    drop_ops(reinterpret_cast<GfxCanvas*>(obj));
}

} // namespace

const GfxObjClass gfx_canvas_class = {
    .base_class = &gfx_image_class,
    .constructor = nullptr,
    .destructor = canvas_destructor,
    .event_cb = nullptr,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .instance_size = sizeof(GfxCanvas),
    .draw_main = nullptr,
    .content_size = nullptr,
};

GfxObj* gfx_canvas_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_canvas_class, parent);
}

// Rows are packed with no padding, so stride is w times the pixel size. Calling this again points
// the canvas and its image at the new buffer.
void gfx_canvas_set_buffer(GfxObj* obj, void* buffer, uint16_t w, uint16_t h, GfxColorFormat cf) {
    GfxCanvas* c = as_canvas(obj);
    kivo_check(buffer != nullptr && w > 0 && h > 0);
    kivo_check(cf == GfxColorFormatRgb888 || cf == GfxColorFormatL8 || cf == GfxColorFormatArgb8888 ||
                   cf == GfxColorFormatArgb8888Premultiplied,
               "gfx: canvas colour format");
    c->buffer = static_cast<uint8_t*>(buffer);
    c->dsc.cf = cf;
    c->dsc.w = w;
    c->dsc.h = h;
    c->dsc.stride = (uint32_t)w * px_size(cf);
    c->dsc.data = c->buffer;
    c->dsc.data_size = c->dsc.stride * h;
    gfx_image_set_src_dsc(obj, &c->dsc);
}

const GfxImageDsc* gfx_canvas_get_image(const GfxObj* obj) {
    return &as_canvas(obj)->dsc;
}

uint8_t* gfx_canvas_get_buffer(const GfxObj* obj) {
    return as_canvas(obj)->buffer;
}

// Until gfx_canvas_layer_finish, ops are queued instead of drawn, and layers cannot be nested.
void gfx_canvas_layer_begin(GfxObj* obj) {
    GfxCanvas* c = as_canvas(obj);
    kivo_check(!c->layer_open, "gfx: canvas layer already open");
    c->layer_open = true;
}

// Queued ops run in submission order, then the queue is freed. The object is invalidated once, and
// only if something was drawn. The return value is the number of ops executed.
uint32_t gfx_canvas_layer_finish(GfxObj* obj) {
    GfxCanvas* c = as_canvas(obj);
    kivo_check(c->layer_open, "gfx: no canvas layer open");
    c->layer_open = false;
    const uint32_t count = c->op_count;
    for (uint32_t i = 0; i < count; i++) {
        execute(c, c->ops[i]);
    }
    drop_ops(c);
    if (count > 0) {
        gfx_obj_invalidate(obj);
    }
    return count;
}

bool gfx_canvas_layer_is_open(const GfxObj* obj) {
    return as_canvas(obj)->layer_open;
}

void gfx_canvas_fill_bg(GfxObj* obj, GfxColor color, GfxOpa opa) {
    GfxCanvas* c = as_canvas(obj);
    // The fill covers the whole canvas at its current size.
    submit(c,
           CanvasOp{CanvasOpKind::Fill, color, opa, 0, 0, 0, (int64_t)c->dsc.w - 1, (int64_t)c->dsc.h - 1});
}

void gfx_canvas_set_px(GfxObj* obj, int32_t x, int32_t y, GfxColor color, GfxOpa opa) {
    // A pixel is a 1 × 1 fill, so off-canvas coordinates are dropped by clipping rather than
    // rejected.
    submit(as_canvas(obj), CanvasOp{CanvasOpKind::Fill, color, opa, 0, x, y, x, y});
}

void gfx_canvas_fill_rect(GfxObj* obj, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color,
                          GfxOpa opa) {
    GfxCanvas* c = as_canvas(obj);
    // Empty or negative sizes draw nothing.
    if (w <= 0 || h <= 0) {
        return;
    }
    // The far edge is computed in 64 bits, so x + w - 1 cannot overflow.
    submit(c, CanvasOp{CanvasOpKind::Fill, color, opa, 0, x, y, (int64_t)x + w - 1, (int64_t)y + h - 1});
}

void gfx_canvas_draw_rect(GfxObj* obj, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color, GfxOpa opa,
                          uint16_t border_width) {
    GfxCanvas* c = as_canvas(obj);
    if (w <= 0 || h <= 0 || border_width == 0) {
        return;
    }
    submit(c, CanvasOp{CanvasOpKind::Outline, color, opa, border_width, x, y, (int64_t)x + w - 1,
                       (int64_t)y + h - 1});
}

// Endpoints may lie anywhere; only the part on the canvas is drawn.
void gfx_canvas_draw_line(GfxObj* obj, int32_t x1, int32_t y1, int32_t x2, int32_t y2, GfxColor color,
                          GfxOpa opa, uint16_t width) {
    GfxCanvas* c = as_canvas(obj);
    if (width == 0) {
        return;
    }
    submit(c, CanvasOp{CanvasOpKind::Line, color, opa, width, x1, y1, x2, y2});
}

// The coordinates must lie on the canvas. Byte 2 is read as red and byte 0 as blue. Alpha is
// ignored, so premultiplied formats return premultiplied colour.
GfxColor gfx_canvas_get_px(const GfxObj* obj, int32_t x, int32_t y) {
    const GfxCanvas* c = as_canvas(obj);
    kivo_check(c->buffer != nullptr && x >= 0 && y >= 0 && x < (int32_t)c->dsc.w && y < (int32_t)c->dsc.h);
    const uint8_t* p = c->buffer + (uint32_t)y * c->dsc.stride + (uint32_t)x * px_size(c->dsc.cf);
    if (c->dsc.cf == GfxColorFormatL8) {
        return gfx_color_make(p[0], p[0], p[0]);
    }
    return gfx_color_make(p[2], p[1], p[0]);
}

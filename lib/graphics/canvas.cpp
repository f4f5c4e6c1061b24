// SPDX-License-Identifier: Apache-2.0
#include "graphics/canvas.h"

#include "gfx_private.h"
#include "graphics/color.h"
#include "image_obj_private.h"

namespace {

struct GfxCanvas {
    GfxImage image;
    GfxImageDsc dsc;
    uint8_t* buffer;
};

GfxCanvas* as_canvas(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_canvas_class), "gfx: not a canvas");
    return reinterpret_cast<GfxCanvas*>(const_cast<GfxObj*>(obj));
}

inline uint8_t mix(uint32_t s, uint32_t d, uint32_t a) {
    return (uint8_t)((s * a + d * (255u - a) + 127u) / 255u);
}

uint32_t px_size(GfxColorFormat cf) {
    return gfx_color_format_bpp(cf) / 8u;
}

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
        const uint32_t oa = opa + da * (255u - opa) / 255u;
        if (oa == 0) {
            p[0] = p[1] = p[2] = p[3] = 0;
            break;
        }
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

void fill(GfxCanvas* c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, GfxColor color, GfxOpa opa) {
    if (c->buffer == nullptr || opa == 0) {
        return;
    }
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 >= (int32_t)c->dsc.w ? (int32_t)c->dsc.w - 1 : x2;
    y2 = y2 >= (int32_t)c->dsc.h ? (int32_t)c->dsc.h - 1 : y2;
    if (x1 > x2 || y1 > y2) {
        return;
    }
    const uint32_t size = px_size(c->dsc.cf);
    for (int32_t y = y1; y <= y2; y++) {
        uint8_t* p = c->buffer + (uint32_t)y * c->dsc.stride + (uint32_t)x1 * size;
        for (int32_t x = x1; x <= x2; x++, p += size) {
            blend_px(c, p, color, opa);
        }
    }
    gfx_obj_invalidate(&c->image.obj);
}

} // namespace

const GfxObjClass gfx_canvas_class = {
    .base_class = &gfx_image_class,
    .constructor = nullptr,
    .destructor = nullptr,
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

void gfx_canvas_fill_bg(GfxObj* obj, GfxColor color, GfxOpa opa) {
    GfxCanvas* c = as_canvas(obj);
    fill(c, 0, 0, (int32_t)c->dsc.w - 1, (int32_t)c->dsc.h - 1, color, opa);
}

void gfx_canvas_set_px(GfxObj* obj, int32_t x, int32_t y, GfxColor color, GfxOpa opa) {
    GfxCanvas* c = as_canvas(obj);
    fill(c, x, y, x, y, color, opa);
}

void gfx_canvas_fill_rect(GfxObj* obj, int32_t x, int32_t y, int32_t w, int32_t h, GfxColor color,
                          GfxOpa opa) {
    GfxCanvas* c = as_canvas(obj);
    if (w <= 0 || h <= 0) {
        return;
    }
    fill(c, x, y, x + w - 1, y + h - 1, color, opa);
}

GfxColor gfx_canvas_get_px(const GfxObj* obj, int32_t x, int32_t y) {
    const GfxCanvas* c = as_canvas(obj);
    kivo_check(c->buffer != nullptr && x >= 0 && y >= 0 && x < (int32_t)c->dsc.w && y < (int32_t)c->dsc.h);
    const uint8_t* p = c->buffer + (uint32_t)y * c->dsc.stride + (uint32_t)x * px_size(c->dsc.cf);
    if (c->dsc.cf == GfxColorFormatL8) {
        return gfx_color_make(p[0], p[0], p[0]);
    }
    return gfx_color_make(p[2], p[1], p[0]);
}

// SPDX-License-Identifier: Apache-2.0
#include "graphics/qrcode.h"

#include "draw.h"
#include "graphics/color.h"

#include <qrencode.h>
#include <string.h>

namespace {

// The GfxObj header comes first, so a GfxObj pointer of this class can be cast to the whole
// struct.
struct GfxQrCode {
    GfxObj obj;
    uint8_t* modules; // one byte per module, row-major, 1 = dark
    // Side length in modules; 0 means no code, and only the light background is drawn.
    uint32_t module_count;
    GfxColor dark, light;
};

// Accepts this class or any subclass of it; anything else trips the check.
GfxQrCode* as_qr(const GfxObj* obj) {
    kivo_check(obj != nullptr && gfx_obj_has_class(obj, &gfx_qrcode_class), "gfx: not a QR code");
    return reinterpret_cast<GfxQrCode*>(const_cast<GfxObj*>(obj));
}

void qr_constructor(const GfxObjClass*, GfxObj* obj) {
    GfxQrCode* qr = reinterpret_cast<GfxQrCode*>(obj);
    qr->dark = gfx_color_black();
    qr->light = gfx_color_white();
    // The default scroll flag set at allocation is cleared for this class.
    obj->flags &= (uint16_t)~GfxObjFlagScrollable;
}

// Clearing the pointer keeps a later free from reaching the released buffer.
void qr_destructor(const GfxObjClass*, GfxObj* obj) {
    GfxQrCode* qr = reinterpret_cast<GfxQrCode*>(obj);
    if (qr->modules != nullptr) {
        kivo_free(qr->modules);
        qr->modules = nullptr;
    }
}

void qr_draw(GfxObj* obj, GfxDrawCtx* ctx) {
    const GfxQrCode* qr = reinterpret_cast<GfxQrCode*>(obj);
    const GfxArea* box = &obj->coords;
    // The whole box is filled with the light colour first, so the margins around the symbol and an
    // empty code show light.
    gfx_draw_rect(ctx, box, qr->light, GFX_OPA_COVER, 0, GfxGradDirNone, qr->light);
    if (qr->module_count == 0) {
        return;
    }
    // Modules are square, with a whole-pixel scale taken from the shorter side. A 64 by 64 box
    // with 21 modules gives scale 3 and 63 pixels used, and the symbol is centred by halving the
    // leftover with integer division. A box smaller than the module count gives scale 0 and draws
    // only the background.
    const GfxCoord size =
        gfx_area_width(box) < gfx_area_height(box) ? gfx_area_width(box) : gfx_area_height(box);
    const GfxCoord scale = size / (GfxCoord)qr->module_count;
    if (scale <= 0) {
        return;
    }
    const GfxCoord used = scale * (GfxCoord)qr->module_count;
    const GfxCoord x0 = box->x1 + (gfx_area_width(box) - used) / 2;
    const GfxCoord y0 = box->y1 + (gfx_area_height(box) - used) / 2;
    for (uint32_t my = 0; my < qr->module_count; my++) {
        const GfxCoord y = y0 + (GfxCoord)my * scale;
        // Rows lying wholly outside the clip area are skipped.
        if (y > ctx->clip.y2 || y + scale - 1 < ctx->clip.y1) {
            continue;
        }
        // Runs of dark modules become one box each.
        uint32_t mx = 0;
        while (mx < qr->module_count) {
            if (qr->modules[my * qr->module_count + mx] == 0) {
                mx++;
                continue;
            }
            uint32_t run_end = mx;
            while (run_end < qr->module_count && qr->modules[my * qr->module_count + run_end] != 0) {
                run_end++;
            }
            const GfxArea a = {x0 + (GfxCoord)mx * scale, y, x0 + (GfxCoord)run_end * scale - 1,
                               y + scale - 1};
            gfx_draw_rect(ctx, &a, qr->dark, GFX_OPA_COVER, 0, GfxGradDirNone, qr->dark);
            mx = run_end;
        }
    }
}

} // namespace

const GfxObjClass gfx_qrcode_class = {
    .base_class = &gfx_obj_class,
    .constructor = qr_constructor,
    .destructor = qr_destructor,
    .event_cb = nullptr,
    .name = "qrcode",
    .width_def = 64,
    .height_def = 64,
    .instance_size = sizeof(GfxQrCode),
    .draw_main = qr_draw,
    .content_size = nullptr,
};

GfxObj* gfx_qrcode_create(GfxObj* parent) {
    return gfx_obj_class_create(&gfx_qrcode_class, parent);
}

// The class check runs first; giving width and height the same value keeps the area square.
void gfx_qrcode_set_size(GfxObj* obj, GfxCoord size) {
    (void)as_qr(obj);
    gfx_obj_set_size(obj, size, size);
}

void gfx_qrcode_set_dark_color(GfxObj* obj, GfxColor color) {
    as_qr(obj)->dark = color;
    gfx_obj_invalidate(obj);
}

void gfx_qrcode_set_light_color(GfxObj* obj, GfxColor color) {
    as_qr(obj)->light = color;
    gfx_obj_invalidate(obj);
}

bool gfx_qrcode_update(GfxObj* obj, const void* data, uint32_t len) {
    GfxQrCode* qr = as_qr(obj);
    kivo_check(data != nullptr || len == 0);
    // The old code is discarded and the object invalidated before encoding, so empty input or a
    // failed encode leaves a blank code rather than a stale one.
    if (qr->modules != nullptr) {
        kivo_free(qr->modules);
        qr->modules = nullptr;
    }
    qr->module_count = 0;
    gfx_obj_invalidate(obj);
    if (len == 0) {
        return false;
    }
    // Version 0 lets the library pick the smallest symbol that fits, at error correction level L;
    // a null result leaves the object empty.
    QRcode* code = QRcode_encodeData((int)len, static_cast<const unsigned char*>(data), 0, QR_ECLEVEL_L);
    if (code == nullptr) {
        return false;
    }
    const uint32_t n = (uint32_t)code->width;
    qr->modules = static_cast<uint8_t*>(kivo_malloc(n * n));
    for (uint32_t i = 0; i < n * n; i++) {
        // Only bit 0 of each library byte, the dark bit, is kept.
        qr->modules[i] = code->data[i] & 1u;
    }
    qr->module_count = n;
    QRcode_free(code);
    return true;
}

uint32_t gfx_qrcode_get_module_count(const GfxObj* obj) {
    return as_qr(obj)->module_count;
}

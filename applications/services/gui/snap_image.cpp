// SPDX-License-Identifier: Apache-2.0
#include "snap_image.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/display.h"

#include <string.h>

namespace {

// Blur strength per pass: passes = strength / 127, so 0–126 gives no blur, 127–253 gives one pass
// and 254–255 gives two.
constexpr uint32_t kBlurPassStrength = 127;
// Bytes per pixel of the Rgb888 buffer; dim treats byte 0 as blue, 1 as green and 2 as red.
constexpr uint32_t kRgbBytes = 3;

SnapImage* from_obj(GfxObj* obj) {
    return reinterpret_cast<SnapImage*>(obj);
}

// One 3 × 3 box blur over RGB888 pixels: per channel the sum of the neighbours inside the picture divided
// by 9, so the border darkens. Reads from a copy so every output sees the unblurred input.
void blur_pass(uint8_t* pixels, uint8_t* copy, uint32_t width, uint32_t height) {
    const size_t stride = static_cast<size_t>(width) * kRgbBytes;
    memcpy(copy, pixels, stride * height);
    // At the edges the window is clamped to the picture. A corner pixel sums only 4 neighbours yet
    // still divides by 9, so a uniform 90 becomes 360 / 9 = 40.
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t y0 = y > 0 ? y - 1 : 0;
        const uint32_t y1 = y + 1 < height ? y + 1 : y;
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t x0 = x > 0 ? x - 1 : 0;
            const uint32_t x1 = x + 1 < width ? x + 1 : x;
            uint32_t sum[kRgbBytes] = {};
            for (uint32_t ny = y0; ny <= y1; ny++) {
                const uint8_t* row = copy + ny * stride;
                for (uint32_t nx = x0; nx <= x1; nx++) {
                    for (uint32_t c = 0; c < kRgbBytes; c++) {
                        sum[c] += row[nx * kRgbBytes + c];
                    }
                }
            }
            uint8_t* out = pixels + y * stride + x * kRgbBytes;
            for (uint32_t c = 0; c < kRgbBytes; c++) {
                out[c] = static_cast<uint8_t>(sum[c] / 9);
            }
        }
    }
}

// Darkens each pixel in place through gfx_color_darken with the same strength, writing blue, green
// and red back to bytes 0, 1 and 2.
void dim(uint8_t* pixels, uint32_t pixel_count, uint8_t strength) {
    for (uint32_t i = 0; i < pixel_count; i++) {
        uint8_t* px = pixels + i * kRgbBytes;
        const GfxColor color = gfx_color_darken(GfxColor{px[0], px[1], px[2]}, strength);
        px[0] = color.blue;
        px[1] = color.green;
        px[2] = color.red;
    }
}

// The buffer has the display's buffer size, and the canvas takes the display's width, height and
// color format, so a capture copies the screen pixel for pixel.
void snap_image_constructor(const GfxObjClass*, GfxObj* obj) {
    SnapImage* snap = from_obj(obj);
    GfxDisplay* display = gfx_obj_get_display(obj);
    snap->canvas_buf = static_cast<uint8_t*>(kivo_malloc(gfx_display_get_buffer_size(display)));
    snap->canvas = gfx_canvas_create(obj);
    gfx_canvas_set_buffer(
        snap->canvas, snap->canvas_buf, static_cast<uint16_t>(gfx_display_get_width(display)),
        static_cast<uint16_t>(gfx_display_get_height(display)), gfx_display_get_color_format(display));
}

void snap_image_destructor(const GfxObjClass*, GfxObj* obj) {
    kivo_free(from_obj(obj)->canvas_buf);
}

} // namespace

const GfxObjClass snap_image_class = {
    .base_class = &widget_class,
    .constructor = snap_image_constructor,
    .destructor = snap_image_destructor,
    .event_cb = nullptr,
    .name = "widget-snap-image",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(SnapImage),
    .draw_main = nullptr,
    .content_size = nullptr,
};

SnapImage* snap_image_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&snap_image_class, &parent->base));
}

void snap_image_free(SnapImage* snap) {
    kivo_check(snap);
    gfx_obj_delete(&snap->widget.base);
}

Widget* snap_image_get_base(SnapImage* snap) {
    kivo_check(snap);
    return &snap->widget;
}

// Only stored: the strength takes effect at the next snap_image_capture_display, and the shown
// picture is not changed.
void snap_image_set_effect(SnapImage* snap, SnapImageEffect effect, uint8_t strength) {
    kivo_check(snap);
    kivo_check(effect < SnapImageEffectMax);
    snap->effect_strength[effect] = strength;
}

void snap_image_capture_display(SnapImage* snap) {
    kivo_check(snap);
    GfxDisplay* display = gfx_obj_get_display(&snap->widget.base);
    // The whole display buffer is snapshotted, whatever size the widget is.
    const uint32_t size = gfx_display_get_buffer_size(display);
    gfx_display_snapshot(display, snap->canvas_buf, size);

    const uint8_t blur = snap->effect_strength[SnapImageEffectBlur];
    const uint8_t dimming = snap->effect_strength[SnapImageEffectDim];
    // Effects work on raw RGB888 bytes, so they are fatal on any other color format; a capture
    // with no effects skips this check.
    if (blur != 0 || dimming != 0) {
        kivo_check(gfx_display_get_color_format(display) == GfxColorFormatRgb888);
    }
    const uint32_t width = static_cast<uint32_t>(gfx_display_get_width(display));
    const uint32_t height = static_cast<uint32_t>(gfx_display_get_height(display));
    const uint32_t passes = blur / kBlurPassStrength;
    if (passes > 0) {
        // One scratch copy serves every pass; blur_pass overwrites it with the current pixels each
        // time.
        uint8_t* copy = static_cast<uint8_t*>(kivo_malloc(size));
        for (uint32_t i = 0; i < passes; i++) {
            blur_pass(snap->canvas_buf, copy, width, height);
        }
        kivo_free(copy);
    }
    // Dimming runs after blurring, so the blur smooths the undimmed picture.
    if (dimming != 0) {
        dim(snap->canvas_buf, width * height, dimming);
    }
    // Marks the canvas for redraw so the new snapshot shows.
    gfx_obj_invalidate(snap->canvas);
}

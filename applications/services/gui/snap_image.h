// SPDX-License-Identifier: Apache-2.0
#pragma once

// SnapImage: a frozen copy of what its display shows, optionally blurred and dimmed, to lie under an
// overlay. Effects work on RGB888 displays only (the front display); an effect on another format is fatal.
// Under the graphics library's lock; a null snap image or parent and an effect out of range are fatal.

#include "widget.h"

enum SnapImageEffect : uint8_t {
    SnapImageEffectBlur = 0,
    SnapImageEffectDim = 1,
    SnapImageEffectMax = 2,
};

struct SnapImage {
    Widget widget;
    GfxObj* canvas;      // as large as the display, in its colour format
    uint8_t* canvas_buf; // the display's draw-buffer size
    uint8_t effect_strength[SnapImageEffectMax];
};

// "widget-snap-image": derived from "widget", as large as its canvas.
extern const GfxObjClass snap_image_class;

SnapImage* snap_image_alloc(Widget* parent);
void snap_image_free(SnapImage* snap);
Widget* snap_image_get_base(SnapImage* snap);
// Strength 0 switches the effect off. Blur: strength / 127 passes of a 3 × 3 box blur (none below 127, two
// from 254). Dim: every pixel darkened by the strength (0 keeps it, 255 gives black).
void snap_image_set_effect(SnapImage* snap, SnapImageEffect effect, uint8_t strength);
// Copies the display's last frame into the canvas, applies the effects (blur, then dim) and redraws.
void snap_image_capture_display(SnapImage* snap);

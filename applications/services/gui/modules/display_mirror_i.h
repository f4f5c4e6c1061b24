// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "display_mirror.h"

#include "graphics/display.h"
#include "graphics/image_dsc.h"
#include "graphics/timer.h"

#include <stdint.h>

// How long after an odd refresh of the front display the mirror redraws when no further refresh came:
// longer than two frames of the GUI's 8 ms tick, so that a front that changes every frame is mirrored on
// every second one.
#define DISPLAY_MIRROR_CATCH_UP_MS 20

struct DisplayMirror {
    Widget widget;
    GfxObj* image;
    GfxDisplay* front;      // the mirrored display
    GfxImageDsc frame;      // the front display's frame buffer as a picture
    uint32_t refresh_count; // refreshes of the front display seen
    GfxTimer* catch_up;     // after an odd refresh: redraws unless the next refresh comes first
    bool holds_gui;         // the record "gui" is held (not by mirrors made for tests)
};

// A mirror of `front` (72 × 16, RGB888) under parent; holds no record.
DisplayMirror* display_mirror_alloc_for(Widget* parent, GfxDisplay* front);

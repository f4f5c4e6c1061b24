// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "display_mirror.h"

#include "graphics/display.h"
#include "graphics/image_dsc.h"

#include <stdint.h>

struct DisplayMirror {
    Widget widget;
    GfxObj* image;
    GfxDisplay* front;      // the mirrored display
    GfxImageDsc frame;      // the front display's frame buffer as a picture
    uint32_t refresh_count; // refreshes of the front display seen
};

// A mirror of `front` (72 × 16, RGB888) under parent; holds no record.
DisplayMirror* display_mirror_alloc_for(Widget* parent, GfxDisplay* front);

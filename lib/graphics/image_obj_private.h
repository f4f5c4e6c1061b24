// SPDX-License-Identifier: Apache-2.0
#pragma once

// Library-internal layout of the image object, shared with the canvas that derives from it.

#include "graphics/image.h"

struct GfxImage {
    GfxObj obj;
    const GfxImageDsc* src; // what is shown, or null
    GfxImageDsc loaded;     // the descriptor of a file loaded by path
    void* block;            // the heap block holding a loaded file's data, or null
    uint8_t scale;
    GfxImageAlign inner_align;
};

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image object: shows a GfxImageDsc (kept by pointer) or a ".bin" file loaded through the library's file
// system (graphics/fs.h), at an integer scale without smoothing, centred in its box. Drawn with the
// image style values (opacity, recolour). Under the library lock.

#include <stdint.h>

#include "graphics/image_dsc.h"
#include "graphics/obj.h"

extern const GfxObjClass gfx_image_class; // "image", content × content

GfxObj* gfx_image_create(GfxObj* parent);
// Loads the file (a ".bin"); the image keeps its own copy. False when the file cannot be loaded (the
// reason is logged by the loader): the image then shows nothing and the caller decides what to show.
bool gfx_image_set_src_path(GfxObj* image, const char* path);
// Shows the descriptor; it and its data must outlive the image or the next source change. Null clears.
void gfx_image_set_src_dsc(GfxObj* image, const GfxImageDsc* dsc);
void gfx_image_clear_src(GfxObj* image);
// The descriptor shown, or null.
const GfxImageDsc* gfx_image_get_src(const GfxObj* image);
// Integer scale 1 .. 8 (pixel doubling etc.); default 1.
void gfx_image_set_scale(GfxObj* image, uint8_t scale);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image object: shows a GfxImageDsc (kept by pointer) or a ".bin" file loaded through the library's file
// system (graphics/fs.h), either at an integer scale centred in its box or stretched over its content box,
// always without smoothing (nearest neighbour). Drawn with the image style values (opacity, recolour).
// Under the library lock.

#include <stdint.h>

#include "graphics/image_dsc.h"
#include "graphics/obj.h"

extern const GfxObjClass gfx_image_class; // "image", content × content

// How the picture fills the object.
enum GfxImageAlign : uint8_t {
    GfxImageAlignCenter = 0,  // at its scale, centred in the content box (default)
    GfxImageAlignStretch = 1, // scaled to the content box's width and height, each pixel the source pixel
                              // under its centre (a 72 × 16 picture in a 144 × 32 box: every pixel doubled)
};

GfxObj* gfx_image_create(GfxObj* parent);
// Loads the file (a ".bin"); the image keeps its own copy. False when the file cannot be loaded (the
// reason is logged by the loader): the image then shows nothing and the caller decides what to show.
bool gfx_image_set_src_path(GfxObj* image, const char* path);
// Shows the descriptor; it and its data must outlive the image or the next source change. Null clears.
void gfx_image_set_src_dsc(GfxObj* image, const GfxImageDsc* dsc);
void gfx_image_clear_src(GfxObj* image);
// The descriptor shown, or null.
const GfxImageDsc* gfx_image_get_src(const GfxObj* image);
// Integer scale 1 .. 8 (pixel doubling etc.); default 1. With content size, the object is the picture's
// size times the scale.
void gfx_image_set_scale(GfxObj* image, uint8_t scale);
void gfx_image_set_inner_align(GfxObj* image, GfxImageAlign align);
GfxImageAlign gfx_image_get_inner_align(const GfxObj* image);

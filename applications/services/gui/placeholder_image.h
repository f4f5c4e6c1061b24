// SPDX-License-Identifier: Apache-2.0
#pragma once

// The picture shown where an image or an animation could not be loaded: 9 × 9 pixels, 1 bit a pixel,
// a magenta (#FF00FF) square outline with a diagonal cross inside on a transparent ground.

#include "graphics/image_dsc.h"

extern const GfxImageDsc placeholder_image_dsc;

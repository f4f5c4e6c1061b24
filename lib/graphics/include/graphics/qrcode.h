// SPDX-License-Identifier: Apache-2.0
#pragma once

// QR code object: encodes data (libqrencode, error correction level L, smallest version that fits) and
// draws it as square modules of a whole number of pixels, centred in a box of size × size pixels with
// the light colour around it. Under the library lock.

#include <stdint.h>

#include "graphics/obj.h"

extern const GfxObjClass gfx_qrcode_class; // "qrcode"

GfxObj* gfx_qrcode_create(GfxObj* parent);
// Width and height of the object in pixels (default 64).
void gfx_qrcode_set_size(GfxObj* qr, GfxCoord size);
void gfx_qrcode_set_dark_color(GfxObj* qr, GfxColor color);  // default black
void gfx_qrcode_set_light_color(GfxObj* qr, GfxColor color); // default white
// Encodes len bytes of data. False when they do not fit a QR code (nothing is shown then).
bool gfx_qrcode_update(GfxObj* qr, const void* data, uint32_t len);
// Modules per side of the current code (0 when none).
uint32_t gfx_qrcode_get_module_count(const GfxObj* qr);

// SPDX-License-Identifier: Apache-2.0
#pragma once

// QRCode: a card ("widget-qr-code", sized to its content, styled by the display's theme) holding a QR code
// of size × size pixels. Under the GUI lock; a null card or text is fatal.

#include "widget.h"

#include <stdint.h>

struct QRCode {
    Widget widget; // the card
    GfxObj* qr;
};

extern const GfxObjClass qr_code_class; // "widget-qr-code", content × content

QRCode* qr_code_alloc(Widget* parent);
void qr_code_free(QRCode* qr);
Widget* qr_code_get_base(QRCode* qr);
// Width and height of the code in pixels.
void qr_code_set_size(QRCode* qr, GfxCoord size);
// Encodes the text with its length. False when it does not fit a QR code: the card then shows no code.
bool qr_code_set_data(QRCode* qr, const char* text);

// SPDX-License-Identifier: Apache-2.0
#include "qr_code.h"

#include "core/check.h"
#include "core/log.h"
#include "graphics/qrcode.h"

#include <string.h>

namespace {

// The cast holds only for objects made from qr_code_class, whose instance_size is sizeof(QRCode).
QRCode* from_obj(GfxObj* obj) {
    return reinterpret_cast<QRCode*>(obj);
}

// The QR child is created with no data; nothing is encoded until qr_code_set_data succeeds.
void qr_code_constructor(const GfxObjClass*, GfxObj* obj) {
    gfx_obj_clear_flag(obj, GfxObjFlagScrollable);
    from_obj(obj)->qr = gfx_qrcode_create(obj);
}

} // namespace

// Sized to content in both directions, so the card takes the size given through qr_code_set_size
// plus its own styling.
const GfxObjClass qr_code_class = {
    .base_class = &widget_class,
    .constructor = qr_code_constructor,
    .destructor = nullptr,
    .event_cb = nullptr,
    .name = "widget-qr-code",
    .width_def = GFX_SIZE_CONTENT,
    .height_def = GFX_SIZE_CONTENT,
    .instance_size = sizeof(QRCode),
    .draw_main = nullptr,
    .content_size = nullptr,
};

QRCode* qr_code_alloc(Widget* parent) {
    kivo_check(parent);
    return from_obj(gfx_obj_class_create(&qr_code_class, &parent->base));
}

void qr_code_free(QRCode* qr) {
    kivo_check(qr);
    gfx_obj_delete(&qr->widget.base);
}

Widget* qr_code_get_base(QRCode* qr) {
    kivo_check(qr);
    return &qr->widget;
}

void qr_code_set_size(QRCode* qr, GfxCoord size) {
    kivo_check(qr);
    gfx_qrcode_set_size(qr->qr, size);
}

bool qr_code_set_data(QRCode* qr, const char* text) {
    kivo_check(qr);
    kivo_check(text);
    const size_t length = strlen(text);
    // The length is checked against UINT32_MAX before it is narrowed, so the cast cannot cut it
    // short. A length that is too large and an update that fails both take the same path: a
    // warning with the byte count, then false.
    if (length > UINT32_MAX || !gfx_qrcode_update(qr->qr, text, static_cast<uint32_t>(length))) {
        kivo_log_print_format(KivoLogLevelWarn, "QRCode", "%zu bytes do not fit a QR code", length);
        return false;
    }
    return true;
}

// SPDX-License-Identifier: Apache-2.0
// The charger's interrupt pin of the host board: the charger model pulses it.

#include "kivo_hal_charger_pin.h"

#include "charger_model.h"

void kivo_hal_charger_pin_init(KivoHalChargerPinCallback callback, void* context) {
    host::charger().set_interrupt(callback, context);
}

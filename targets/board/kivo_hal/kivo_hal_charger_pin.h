// SPDX-License-Identifier: Apache-2.0
#pragma once

// The battery charger's interrupt output (open drain, active low, pulled up on the board).

#ifdef __cplusplus
extern "C" {
#endif

// Runs in interrupt context.
typedef void (*KivoHalChargerPinCallback)(void* context);

// Configures the pin as a falling-edge interrupt input without pull and attaches the callback (null
// detaches it). Threads only.
void kivo_hal_charger_pin_init(KivoHalChargerPinCallback callback, void* context);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
// The front display's power line of the host board, over the front panel model
// (targets/host/models/front_panel.h).

#include "kivo_hal_display_power.h"

#include "front_panel.h"

#include "core/check.h"
#include "core/kernel.h"

void kivo_hal_display_power_init(void) {
    // Init must run in task context, never from an interrupt or with interrupts masked.
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().power_init();
}

void kivo_hal_display_power_write(bool high) {
    host::front_panel().power_write(high);
}

bool kivo_hal_display_power_read(void) {
    return host::front_panel().power_level();
}

void kivo_hal_display_power_attach(KivoHalDisplayPowerCallback callback, void* context) {
    kivo_check(callback != nullptr);
    // Like init, attaching a callback is refused from interrupt context or with interrupts masked.
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().power_attach(callback, context);
}

// Enable and disable only switch the model's interrupt on or off and, unlike init and attach,
// carry no context check.
void kivo_hal_display_power_irq_enable(void) {
    host::front_panel().power_irq_enable(true);
}

void kivo_hal_display_power_irq_disable(void) {
    host::front_panel().power_irq_enable(false);
}

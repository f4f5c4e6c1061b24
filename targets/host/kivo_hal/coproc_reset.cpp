// SPDX-License-Identifier: Apache-2.0
// The co-processor's reset line on the host board.

#include "kivo_hal_power.h"

#include "intercom_wires.h"

void kivo_hal_power_reset_917(bool to_dfu) {
    host::intercom_wires().reset.device_pulse(to_dfu);
}

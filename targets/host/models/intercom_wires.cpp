// SPDX-License-Identifier: Apache-2.0
#include "intercom_wires.h"

namespace host {

// Resets the device's USART and sync-line ends; intercom_wires() returns one shared static
// instance.
void IntercomWires::device_power_on() {
    usart1.device_init(0);
    sync_line.device_reset();
}

IntercomWires& intercom_wires() {
    static IntercomWires wires;
    return wires;
}

} // namespace host

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's wiring between the device and the network co-processor: USART1 with RTS/CTS, the shared
// open-drain request line `gpio_917_irq` and the co-processor's reset line. The hardware layer drives the
// device's ends; the co-processor model (targets/host/coproc) attaches to the other ends.

#include "open_drain_line.h"
#include "reset_line.h"
#include "uart_link.h"

namespace host {

struct IntercomWires {
    static constexpr uint32_t kSyncLineIrq = 24; // the line's external interrupt

    UartLink usart1;
    OpenDrainLine sync_line{kSyncLineIrq};
    ResetLine reset;

    // The device's ends as after its own reset (a test harness starting a fresh device).
    void device_power_on();
};

IntercomWires& intercom_wires();

} // namespace host

// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace host {

// Turns the host's fault signals into the device's fault handlers: a memory fault, bus fault or usage fault
// prints its details and crashes with "MemManage", "BusFault" or "UsageFault"; abort() crashes with
// "AbortHandler". Not installed under the sanitizers, which report these faults better themselves.
void install_fault_handlers();

} // namespace host

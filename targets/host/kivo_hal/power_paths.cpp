// SPDX-License-Identifier: Apache-2.0
// The DFU path of the host board: the simulated device leaves the firmware for the built-in boot loader,
// which the host does not have, so the process ends there (the state folder keeps the backup record).

#include "kivo_hal_power.h"

#include <cstdio>
#include <cstdlib>

void kivo_hal_power_enter_dfu(void) {
    std::fprintf(stderr, "vorn_sim: DFU boot loader entered, device stopped\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

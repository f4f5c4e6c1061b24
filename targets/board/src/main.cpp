// SPDX-License-Identifier: Apache-2.0
// From reset to the running system: core runtime start, the boot-mode choice and the Init thread.

#include "main.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/thread.h"
#include "kivo.h"
#include "korvel.h"
#include "update_boot.h"

#include <kivo_hal.h>
#include <kivo_hal_nvm.h>
#include <kivo_hal_power.h>
#include <kivo_hal_serial.h>

namespace {
constexpr uint32_t kInitStackSize = 4096;
constexpr uint32_t kDebugSerialBaud = 230400;
constexpr uint32_t kUpdateBootDelayMs = 200;
} // namespace

int32_t init_task(void* context) {
    (void)context;
    kivo_hal_init();
    kivo_hal_serial_control_set_logging_config(KivoHalSerialIdUsart6, kDebugSerialBaud);
    korvel_init();
    kivo_background();
    return 0;
}

int firmware_main(void) {
    kivo_init();
    kivo_hal_init_early();

    // Allocated before the scheduler runs, so its application id is "driver".
    KivoThread* init = kivo_thread_alloc_ex("Init", kInitStackSize, init_task, nullptr);
    kivo_thread_set_priority(init, KivoThreadPriorityInit);

    if (kivo_hal_nvm_get_boot_mode() == KivoHalNvmBootModeUpdate) {
        kivo_delay_ms(kUpdateBootDelayMs); // spins: no scheduler yet
        // Back to Normal first, so that the reset after the update path boots normally.
        kivo_hal_nvm_set_boot_mode(KivoHalNvmBootModeNormal);
        platform_boot_to_update();
        kivo_hal_power_reset();
    }

    kivo_thread_start(init);
    kivo_run();
    kivo_crash("Kernel is Dead");
}

// SPDX-License-Identifier: Apache-2.0
#include "host/board.h"
#include "kivo_hal.h"
#include "kivo_hal_debug.h"
#include "kivo_hal_i2c.h"
#include "kivo_hal_nvm.h"
#include "kivo_hal_power.h"
#include "kivo_hal_sai.h"
#include "kivo_hal_serial.h"
#include "kivo_hal_spi.h"
#include "kivo_hal_version.h"

#include "core/check.h"

#include <atomic>
#include <cstdlib>

namespace host {
BoardConfig& board() {
    static BoardConfig config;
    return config;
}
} // namespace host

// Bring-up steps whose hardware has no counterpart on the host are listed for their order and do nothing.
void kivo_hal_init_early(void) {
    // processor core, clocks, buses, DMA, pin resources, kernel tick support: nothing to set up on the host.
    kivo_hal_spi_init();
    kivo_hal_i2c_init();
    // RTC: nothing to set up on the host.
    kivo_hal_nvm_init_early();
    if (kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug)) {
        kivo_hal_debug_enable();
        kivo_log_set_level(KivoLogLevelDebug);
    } else {
        kivo_hal_debug_disable();
        kivo_log_set_level(KivoLogLevelDefault);
    }
    if (host::board().log_level.has_value()) {
        kivo_log_set_level(*host::board().log_level);
    }
}

void kivo_hal_init(void) {
    // memory protection unit, clocks: nothing on the host.
    kivo_hal_nvm_init();
    // SD/MMC, random numbers: their services bring up their models.
    kivo_hal_serial_control_init();
    // RTC, interrupts, flash, SPI bus configurations, I2C, USB: nothing on the host yet.
    kivo_hal_sai_init();
}

void kivo_hal_power_reset(void) {
    if (host::board().reset != nullptr) {
        host::board().reset();
    }
    std::_Exit(0);
}

// The host has no deep sleep: insomnia is only counted.
namespace {
std::atomic<uint32_t> s_insomnia_level{0};
} // namespace

void kivo_hal_power_insomnia_enter(void) {
    s_insomnia_level.fetch_add(1, std::memory_order_relaxed);
}

void kivo_hal_power_insomnia_exit(void) {
    const uint32_t previous = s_insomnia_level.fetch_sub(1, std::memory_order_relaxed);
    kivo_check(previous > 0);
}

uint32_t kivo_hal_power_insomnia_level(void) {
    return s_insomnia_level.load(std::memory_order_relaxed);
}

const Version* kivo_hal_version_get_firmware_version(void) {
    return version_get();
}

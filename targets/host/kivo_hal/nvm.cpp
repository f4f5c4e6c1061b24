// SPDX-License-Identifier: Apache-2.0
// The backup-register record over the backup registers model.

#include "backup_registers.h"
#include "core/log.h"
#include "kivo_hal_nvm.h"

namespace {

// Word indices into the backup registers. Magic and Version together mark the record as valid; the
// other three words hold the flag bits, the boot mode and one word of fault data.
enum Word : size_t { Magic = 0, Version = 1, Flags = 2, BootMode = 3, FaultData = 4 };

host::BackupRegisters& regs() {
    return host::backup_registers();
}

} // namespace

void kivo_hal_nvm_init_early(void) {
    // A mismatch in either marker word wipes the whole record, so flags, boot mode and fault data
    // outlive a device reset only while both markers still match.
    if (regs().read(Magic) != KIVO_HAL_NVM_MAGIC || regs().read(Version) != KIVO_HAL_NVM_VERSION) {
        kivo_hal_nvm_reset();
    }
}

void kivo_hal_nvm_reset(void) {
    regs().clear();
    // The markers are written after the clear; otherwise the clear would remove them and every
    // later init_early would reset again.
    regs().write(Magic, KIVO_HAL_NVM_MAGIC);
    regs().write(Version, KIVO_HAL_NVM_VERSION);
}

void kivo_hal_nvm_init(void) {
    kivo_log_print_format(KivoLogLevelInfo, "KivoHalNvm", "Init OK");
}

bool kivo_hal_nvm_is_flag_set(KivoHalNvmFlag flag) {
    // A flag is a bit index within the one Flags word, so flag 3 tests mask 0x8.
    return (regs().read(Flags) >> flag) & 1U;
}

void kivo_hal_nvm_set_flag(KivoHalNvmFlag flag) {
    // Read-modify-write of the shared Flags word; setting an already set flag changes nothing.
    regs().write(Flags, regs().read(Flags) | (1U << flag));
}

void kivo_hal_nvm_clear_flag(KivoHalNvmFlag flag) {
    regs().write(Flags, regs().read(Flags) & ~(1U << flag));
}

KivoHalNvmBootMode kivo_hal_nvm_get_boot_mode(void) {
    return static_cast<KivoHalNvmBootMode>(regs().read(BootMode));
}

void kivo_hal_nvm_set_boot_mode(KivoHalNvmBootMode mode) {
    regs().write(BootMode, mode);
}

uint32_t kivo_hal_nvm_get_fault_data(void) {
    return regs().read(FaultData);
}

void kivo_hal_nvm_set_fault_data(uint32_t data) {
    regs().write(FaultData, data);
}

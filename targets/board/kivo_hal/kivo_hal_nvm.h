// SPDX-License-Identifier: Apache-2.0
#pragma once

// The small record kept in the battery-backed backup registers across resets.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_HAL_NVM_MAGIC 0xB00B0005U
#define KIVO_HAL_NVM_VERSION 1U

typedef enum {
    KivoHalNvmFlagDebug = 0,
    KivoHalNvmFlagDetailedFilename = 1,
    KivoHalNvmFlagStorageFormatInternal = 2,
} KivoHalNvmFlag;

typedef enum {
    KivoHalNvmBootModeNormal = 0,
    KivoHalNvmBootModeUpdate = 1,
} KivoHalNvmBootMode;

typedef struct {
    struct {
        uint32_t magic;
        uint32_t version;
    } header;
    uint32_t flags; // one bit per KivoHalNvmFlag
    uint32_t boot_mode;
    uint32_t fault_data;
} NvmData;

// Early boot: a record whose magic or version differs is reset (zeros, then magic and version).
void kivo_hal_nvm_init_early(void);
// In the Init thread: logs "Init OK".
void kivo_hal_nvm_init(void);
// Resets the record as early boot does with a bad one: every word zero (no flags, boot mode Normal, no
// fault data), then the magic and the version. Any thread.
void kivo_hal_nvm_reset(void);

bool kivo_hal_nvm_is_flag_set(KivoHalNvmFlag flag);
void kivo_hal_nvm_set_flag(KivoHalNvmFlag flag);
void kivo_hal_nvm_clear_flag(KivoHalNvmFlag flag);
KivoHalNvmBootMode kivo_hal_nvm_get_boot_mode(void);
void kivo_hal_nvm_set_boot_mode(KivoHalNvmBootMode mode);
uint32_t kivo_hal_nvm_get_fault_data(void);
void kivo_hal_nvm_set_fault_data(uint32_t data);

#ifdef __cplusplus
}
#endif

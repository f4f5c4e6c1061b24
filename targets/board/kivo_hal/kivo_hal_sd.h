// SPDX-License-Identifier: Apache-2.0
#pragma once

// The card on the SDMMC bus.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Time-out that the storage service passes to block transfers.
#define KIVO_HAL_SD_TIMEOUT_MS 10000U

typedef struct {
    uint32_t logical_block_count;
    uint32_t logical_block_size;
    uint8_t manufacturer_id;
    char oem_id[3];       // 2 characters and a terminator
    char product_name[6]; // 5 characters and a terminator
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} KivoHalSdInfo;

// Finds and initialises the card; false when there is none or it does not answer.
bool kivo_hal_sdmmc_init_card(void);
// The card still answers.
bool kivo_hal_sd_alive(void);
// Size and identification of the card; false without a card.
bool kivo_hal_sdmmc_get_card_info(KivoHalSdInfo* info);

#ifdef __cplusplus
}
#endif

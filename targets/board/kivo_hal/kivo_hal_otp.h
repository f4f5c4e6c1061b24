// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one-time-programmable memory: four blocks "OTP1" to "OTP4" of KIVO_HAL_OTP_BLOCK_SIZE bytes each
// (the flash's OTP area, 0x0BFA0000 onwards, 64 bytes per block). An unprogrammed bit reads 1;
// programming turns bits from 1 to 0 and nothing ever turns one back. Any thread.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_HAL_OTP_BLOCK_COUNT 4U
#define KIVO_HAL_OTP_BLOCK_SIZE 64U

typedef enum {
    KivoHalOtpStatusOk = 0,
    KivoHalOtpStatusErrorRange = 1,      // the bytes do not lie inside the block
    KivoHalOtpStatusErrorProgrammed = 2, // a bit that reads 0 would have to become 1
    KivoHalOtpStatusErrorWrite = 3,      // the memory did not take the data
} KivoHalOtpStatus;

// "OTP1" to "OTP4"; a block number out of range is a crash.
const char* kivo_hal_otp_block_name(size_t block);
// Copies the whole block (KIVO_HAL_OTP_BLOCK_SIZE bytes) into `data`; a block out of range is a crash.
void kivo_hal_otp_read(size_t block, uint8_t* data);
// Programs `size` bytes at `offset` of the block: all of them or, on any error, none. Programming a byte with
// the value it already has is allowed (it changes nothing).
KivoHalOtpStatus kivo_hal_otp_program(size_t block, size_t offset, const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
// The one-time-programmable blocks over the OTP area model.

#include "kivo_hal_otp.h"

#include "core/check.h"
#include "otp_memory.h"

// All blocks laid end to end must fit the model's area, so a block's base plus
// KIVO_HAL_OTP_BLOCK_SIZE never passes kSize.
static_assert(KIVO_HAL_OTP_BLOCK_COUNT * KIVO_HAL_OTP_BLOCK_SIZE <= host::OtpMemory::kSize);

const char* kivo_hal_otp_block_name(size_t block) {
    static const char* const kNames[KIVO_HAL_OTP_BLOCK_COUNT] = {"OTP1", "OTP2", "OTP3", "OTP4"};
    kivo_check(block < KIVO_HAL_OTP_BLOCK_COUNT, "no such OTP block");
    return kNames[block];
}

void kivo_hal_otp_read(size_t block, uint8_t* data) {
    kivo_check(block < KIVO_HAL_OTP_BLOCK_COUNT, "no such OTP block");
    kivo_check(data != nullptr);
    // Always reads one whole block, so data must hold KIVO_HAL_OTP_BLOCK_SIZE bytes.
    host::otp_memory().read(block * KIVO_HAL_OTP_BLOCK_SIZE, data, KIVO_HAL_OTP_BLOCK_SIZE);
}

KivoHalOtpStatus kivo_hal_otp_program(size_t block, size_t offset, const uint8_t* data, size_t size) {
    kivo_check(block < KIVO_HAL_OTP_BLOCK_COUNT, "no such OTP block");
    // A null pointer is accepted only for an empty write.
    kivo_check(data != nullptr || size == 0);
    // Testing size against BLOCK_SIZE - offset cannot wrap, and the first test keeps that
    // subtraction from going below zero; with a block size of 32, offset 30 and size 3 give 3 > 2,
    // a range error.
    if (offset > KIVO_HAL_OTP_BLOCK_SIZE || size > KIVO_HAL_OTP_BLOCK_SIZE - offset) {
        return KivoHalOtpStatusErrorRange;
    }
    using Result = host::OtpMemory::Result;
    switch (host::otp_memory().program(block * KIVO_HAL_OTP_BLOCK_SIZE + offset, data, size)) {
    case Result::Ok:
        return KivoHalOtpStatusOk;
    case Result::OutOfRange:
        return KivoHalOtpStatusErrorRange;
    case Result::AlreadyProgrammed:
        return KivoHalOtpStatusErrorProgrammed;
    case Result::WriteFailed:
        return KivoHalOtpStatusErrorWrite;
    }
    // Reached only if the model returns a value outside the listed results.
    return KivoHalOtpStatusErrorWrite;
}

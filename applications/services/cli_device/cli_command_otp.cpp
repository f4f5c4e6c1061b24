// SPDX-License-Identifier: Apache-2.0
// "otp" (debug only): shows and programs the one-time-programmable blocks.
//
//   otp dump <OTP1/OTP2/OTP3/OTP4>
//   otp program <OTP1/OTP2/OTP3/OTP4> <hex bytes>   programs the bytes from the start of the block
//
// Programming only clears bits (see kivo_hal_otp.h), so it asks first and is refused as a whole when a byte
// would need a cleared bit back.

#include "cli_device_i.h"

#include "cli_args.h"
#include "kivo_hal_otp.h"

#include "core/thread.h"

namespace {

constexpr size_t kDumpBytesPerLine = 16;

void otp_usage() {
    kivo_puts("otp <cmd>\r");
    kivo_puts("\tdump - dump OTP content\r");
    kivo_puts("\tprogram - program OTP\r");
    kivo_puts("otp dump <OTP1/OTP2/OTP3/OTP4>\r");
    kivo_puts("otp program <OTP1/OTP2/OTP3/OTP4> <hex bytes>\r");
}

// The block named by the next word (letter case ignored); false when there is none of that name.
bool read_block(KivoString* args, size_t* block) {
    KivoString* name = kivo_string_alloc();
    bool found = false;
    if (args_read_string_and_trim(args, name)) {
        for (size_t i = 0; i < KIVO_HAL_OTP_BLOCK_COUNT && !found; ++i) {
            if (kivo_string_cmpi_str(name, kivo_hal_otp_block_name(i)) == 0) {
                *block = i;
                found = true;
            }
        }
    }
    kivo_string_free(name);
    return found;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The whole remaining argument as 1 to KIVO_HAL_OTP_BLOCK_SIZE bytes of hexadecimal digit pairs.
bool read_hex_bytes(const KivoString* args, uint8_t* data, size_t* size) {
    const size_t digits = kivo_string_size(args);
    if (digits == 0 || digits % 2 != 0 || digits / 2 > KIVO_HAL_OTP_BLOCK_SIZE) {
        return false;
    }
    for (size_t i = 0; i < digits; i += 2) {
        const int high = hex_digit(kivo_string_get_char(args, i));
        const int low = hex_digit(kivo_string_get_char(args, i + 1));
        if (high < 0 || low < 0) {
            return false;
        }
        data[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    *size = digits / 2;
    return true;
}

void otp_dump(size_t block) {
    uint8_t data[KIVO_HAL_OTP_BLOCK_SIZE];
    kivo_hal_otp_read(block, data);
    for (size_t i = 0; i < sizeof(data); ++i) {
        kivo_printf("%02X ", data[i]);
        if ((i + 1) % kDumpBytesPerLine == 0) {
            kivo_printf("\r\n");
        }
    }
}

void otp_program(size_t block, const uint8_t* data, size_t size) {
    kivo_puts("Warning! This operation is irreversible! Are you sure? y/n\r");
    if (cli_device_read_confirmation() != CliConfirmation::Yes) {
        kivo_printf("\r\nCancelled.");
        return;
    }
    kivo_puts("Programming OTP...\r");
    kivo_puts(kivo_hal_otp_program(block, 0, data, size) == KivoHalOtpStatusOk ? "Done\r"
                                                                               : "Programming error\r");
}

} // namespace

void cli_command_otp(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)context;
    KivoString* command = kivo_string_alloc();
    size_t block = 0;
    uint8_t data[KIVO_HAL_OTP_BLOCK_SIZE];
    size_t size = 0;
    if (!args_read_string_and_trim(args, command)) {
        otp_usage();
    } else if (kivo_string_equal_str(command, "dump") && read_block(args, &block) &&
               kivo_string_empty(args)) {
        otp_dump(block);
    } else if (kivo_string_equal_str(command, "program") && read_block(args, &block) &&
               read_hex_bytes(args, data, &size)) {
        otp_program(block, data, size);
    } else {
        otp_usage();
    }
    kivo_string_free(command);
}

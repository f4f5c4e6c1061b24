// SPDX-License-Identifier: Apache-2.0
#pragma once

// CRC-32 checksums: the standard reflected CRC-32 (polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), so "123456789" gives 0xCBF43926.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Continues a CRC-32 over `size` bytes at `data` and returns it. Start a new checksum with `crc` 0; to
// checksum data in pieces, pass each piece's result as the next piece's `crc`:
// crc32_calc_buffer(crc32_calc_buffer(0, a, n), b, m) equals the checksum of a followed by b.
// `data` must not be null, even when `size` is 0. Any thread or interrupt handler may call it.
uint32_t crc32_calc_buffer(uint32_t crc, const void* data, size_t size);

#ifdef __cplusplus
}
#endif

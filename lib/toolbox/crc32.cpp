// SPDX-License-Identifier: Apache-2.0
#include "crc32.h"

#include "core/check.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// Four bits at a time: a 64-byte table keeps the flash cost small while being twice as fast as the bitwise
// loop.
constexpr std::array<uint32_t, 16> make_nibble_table() {
    std::array<uint32_t, 16> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 4; ++bit) {
            value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 16> kNibbleTable = make_nibble_table();

} // namespace

uint32_t crc32_calc_buffer(uint32_t crc, const void* data, size_t size) {
    kivo_check(data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The inversion on entry and exit makes the result of one piece the right start for the next.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        crc = (crc >> 4) ^ kNibbleTable[crc & 0x0F];
        crc = (crc >> 4) ^ kNibbleTable[crc & 0x0F];
    }
    return ~crc;
}

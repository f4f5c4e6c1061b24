// SPDX-License-Identifier: Apache-2.0
#include "led_encoder.h"

#include "front_display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kClocksPerByte = 4;
constexpr size_t kWordBytes = 4;
constexpr size_t kGroupBytes = LED_DRIVER_CHIPS * LED_DRIVER_PIXEL_BYTES;
constexpr uint8_t kLastClockLe = 0x02;

// The four SDI bits of a nibble spread into the even bit positions of one byte.
constexpr uint8_t spread_nibble(unsigned nibble) {
    return static_cast<uint8_t>(((nibble & 8) << 3) | ((nibble & 4) << 2) | ((nibble & 2) << 1) |
                                (nibble & 1));
}

// Both nibbles of a byte, as the two stream bytes they become, in memory order (the high nibble first).
constexpr std::array<uint16_t, 256> kSpreadByte = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const uint8_t first = spread_nibble(b >> 4);
        const uint8_t second = spread_nibble(b & 0xF);
        // The table holds the bytes in the order they sit in memory, whatever the byte order of the CPU.
        table[b] = std::bit_cast<uint16_t>(std::array<uint8_t, 2>{first, second});
    }
    return table;
}();

inline void put_word(uint8_t* out, uint16_t word) {
    const uint16_t high = kSpreadByte[word >> 8];
    const uint16_t low = kSpreadByte[word & 0xFF];
    std::memcpy(out, &high, sizeof(high));
    std::memcpy(out + 2, &low, sizeof(low));
}

constexpr size_t kRowBytes = FRONT_DISPLAY_WIDTH * 3;
static_assert(kRowBytes % sizeof(uint64_t) == 0, "rows are read eight bytes at a time");

bool is_zero(const uint8_t* bytes, size_t size) {
    uint64_t any = 0;
    for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, sizeof(eight));
        any |= eight;
    }
    return any == 0;
}

inline void put_zero(uint8_t* out, size_t size) {
    std::memset(out, 0, size);
}

// Three black pixels and the DataLatch on the last clock.
inline void put_black_group(uint8_t* group) {
    static constexpr std::array<uint8_t, kGroupBytes> kBlackGroup = [] {
        std::array<uint8_t, kGroupBytes> bytes{};
        bytes[kGroupBytes - 1] = kLastClockLe;
        return bytes;
    }();
    std::memcpy(group, kBlackGroup.data(), kGroupBytes);
}

void set_le(uint8_t* stream, size_t first_clock, size_t count) {
    for (size_t clock = first_clock; clock < first_clock + count; ++clock) {
        stream[clock / kClocksPerByte] |= static_cast<uint8_t>(1U << (2 * (3 - clock % kClocksPerByte) + 1));
    }
}

} // namespace

void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma_val, uint8_t brightness) {
    const uint32_t scale = std::min<uint32_t>(brightness, 100) * 65535U / 100U;
    const float exponent = 1.0F / gamma_val;
    for (unsigned i = 0; i < 256; ++i) {
        const float fraction = static_cast<float>(i) / 255.0F;
        gamma_lut[i] = static_cast<uint16_t>(static_cast<float>(scale) * std::pow(fraction, exponent));
    }
}

void front_display_index_lut_generate(uint16_t* index_lut) {
    for (unsigned t = 0; t < LED_DRIVER_STREAM_POSITIONS; ++t) {
        const unsigned k = t / 3;
        const unsigned m = k % 16;
        const unsigned y = m >= 8 ? m - 8 : 15 - m;
        const unsigned column = k / 16 + 48 - 24 * (t % 3);
        index_lut[t] = static_cast<uint16_t>(y * FRONT_DISPLAY_WIDTH + column);
    }
}

void led_driver_encode_buffer(uint8_t* out, const uint8_t* frame, const uint16_t* index_lut,
                              const uint16_t* gamma_lut) {
    // Black rows are found first, eight bytes at a time, so that a group of a black row costs five stores.
    bool row_lit[FRONT_DISPLAY_HEIGHT];
    for (unsigned y = 0; y < FRONT_DISPLAY_HEIGHT; ++y) {
        row_lit[y] = !is_zero(frame + y * kRowBytes, kRowBytes);
    }
    const uint16_t* index = index_lut;
    for (uint8_t* group = out; group < out + LED_DRIVER_FRAME_BYTES;
         group += kGroupBytes, index += LED_DRIVER_CHIPS) {
        // The three positions of a group lie in one row.
        if (!row_lit[index[0] / FRONT_DISPLAY_WIDTH]) {
            put_black_group(group);
            continue;
        }
        uint8_t* pixel_out = group;
        for (unsigned chip = 0; chip < LED_DRIVER_CHIPS; ++chip, pixel_out += LED_DRIVER_PIXEL_BYTES) {
            const uint8_t* pixel = frame + index[chip] * 3;
            if ((pixel[0] | pixel[1] | pixel[2]) == 0) {
                put_zero(pixel_out, LED_DRIVER_PIXEL_BYTES);
                continue;
            }
            put_word(pixel_out, gamma_lut[pixel[0]]);
            put_word(pixel_out + kWordBytes, gamma_lut[pixel[1]]);
            put_word(pixel_out + 2 * kWordBytes, gamma_lut[pixel[2]]);
        }
        group[kGroupBytes - 1] |= kLastClockLe;
    }
}

void led_driver_encode_empty_buffer(uint8_t* out) {
    for (uint8_t* group = out; group < out + LED_DRIVER_FRAME_BYTES; group += kGroupBytes) {
        put_black_group(group);
    }
}

void led_driver_encode_reg(uint8_t* out, LedDriverCommand cmd, const LedDriverRegValue* value) {
    std::memset(out, 0, LED_DRIVER_REG_BYTES);
    constexpr size_t kWordClocks = 16;
    set_le(out, kWordClocks - LedDriverCmdPreactive, LedDriverCmdPreactive);
    uint8_t* word = out + kWordBytes;
    for (unsigned chip = 0; chip < LED_DRIVER_CHIPS; ++chip) {
        for (uint16_t part : {value->part3, value->part2, value->part1}) {
            put_word(word, part);
            word += kWordBytes;
        }
    }
    // A command of more than 16 clocks spills into the words before the last.
    const size_t clocks = LED_DRIVER_REG_BYTES * kClocksPerByte;
    set_le(out, clocks - cmd, cmd);
}

// SPDX-License-Identifier: Apache-2.0
#include "cli_utf8.h"

namespace {

// Inclusive bounds: a code point is in the range when first <= it <= last.
struct Range {
    uint32_t first;
    uint32_t last;
};

// Characters a terminal draws two columns wide: Hangul Jamo, the CJK blocks, Hangul syllables,
// compatibility ideographs and forms, full-width forms, and the emoji blocks.
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// Scans kWide in order; a code point outside every range counts as one column.
size_t width_of(uint32_t code_point) {
    for (const Range& range : kWide) {
        if (code_point >= range.first && code_point <= range.last) {
            return 2;
        }
    }
    return 1;
}

// The code point of the well-formed sequence at text[0 .. length).
uint32_t decode(const char* text, size_t length) {
    const auto lead = static_cast<uint8_t>(text[0]);
    if (length < 2) {
        return lead;
    }
    // The lead keeps its low payload bits (mask 0x7F >> length) and each continuation adds its low
    // 6 bits. For E2 82 AC: 0xE2 & 0x0F = 2, then 0x82, then 0x20AC.
    uint32_t code_point = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (static_cast<uint8_t>(text[i]) & 0x3Fu);
    }
    return code_point;
}

} // namespace

size_t cli_utf8_sequence_length(uint8_t lead) {
    // C0 and C1 are left out because they could only start overlong two-byte forms; F5 and above
    // would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool cli_utf8_is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

bool cli_utf8_is_valid_second(uint8_t lead, uint8_t byte) {
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
        return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
        return byte >= 0x80 && byte <= 0x8F;
    default:
        return cli_utf8_is_continuation(byte);
    }
}

size_t cli_utf8_columns(const char* text, size_t length) {
    size_t columns = 0;
    for (size_t position = 0; position < length;) {
        const size_t next = cli_utf8_next(text, length, position);
        // Only multi-byte characters are decoded and looked up; a single byte counts as one
        // column, control bytes included.
        columns += next - position > 1 ? width_of(decode(text + position, next - position)) : 1;
        position = next;
    }
    return columns;
}

size_t cli_utf8_previous(const char* text, size_t position) {
    // Steps back over continuation bytes to the nearest byte that is not one.
    while (position > 0) {
        --position;
        if (!cli_utf8_is_continuation(static_cast<uint8_t>(text[position]))) {
            break;
        }
    }
    return position;
}

size_t cli_utf8_next(const char* text, size_t length, size_t position) {
    if (position >= length) {
        return length;
    }
    // Always advances at least one byte, then over the continuation bytes that follow.
    ++position;
    while (position < length && cli_utf8_is_continuation(static_cast<uint8_t>(text[position]))) {
        ++position;
    }
    return position;
}

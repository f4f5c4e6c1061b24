// SPDX-License-Identifier: Apache-2.0
// CRC-32 of buffers: known values, checksums built in pieces and misuse.
#include "crc32.h"

#include <device_test.h>
#include <gtest/gtest.h>
#include <host/halt.h>

#include <cstdint>
#include <string>
#include <vector>

// Every case starts from a running value of 0. Besides text, the table holds two 32-byte runs, one
// all zero bytes and one all 0xFF bytes, which no printable string covers.
TEST(Crc32CalcBuffer, MatchesTheStandardValues) {
    struct Case {
        std::string data;
        uint32_t expected;
    };
    const Case cases[] = {
        {"123456789", 0xCBF43926},
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(32, '\xFF'), 0xFF6CAB0B},
    };
    for (const Case& c : cases) {
        // The trace prints the size because the NUL bytes of the all-zero case do not show in the
        // quoted text.
        SCOPED_TRACE(testing::Message() << c.data.size() << " bytes \"" << c.data << '"');
        EXPECT_EQ(crc32_calc_buffer(0, c.data.data(), c.data.size()), c.expected);
    }
}

TEST(Crc32CalcBuffer, InPieces_EqualsTheWhole_AtEverySplit) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        // 37 is odd, so 256 consecutive indices give all 256 byte values. For example, i = 7 gives
        // 270 - 256 = 14.
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const uint32_t whole = crc32_calc_buffer(0, data.data(), data.size());
    // The split goes from 0 to 300 inclusive, so an empty first part and an empty second part are
    // both covered. The first part's result is passed in as the running value for the rest.
    for (size_t split = 0; split <= data.size(); ++split) {
        const uint32_t first = crc32_calc_buffer(0, data.data(), split);
        EXPECT_EQ(crc32_calc_buffer(first, data.data() + split, data.size() - split), whole)
            << "split " << split;
    }
}

TEST(Crc32CalcBuffer, EmptyInput_KeepsTheRunningValue) {
    const char byte = 'x';
    // The length is zero but the pointer is valid. Even the 0xFFFFFFFF seed must come back
    // unchanged when no byte is read.
    for (uint32_t crc : {0x00000000u, 0xCBF43926u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(crc32_calc_buffer(crc, &byte, 0), crc);
    }
}

TEST(Crc32CalcBufferDeathTest, NullData_Crashes) {
    // A null pointer crashes even with zero length, so the check is on the pointer and not on
    // whether any byte would be read.
    EXPECT_EXIT(host_test::run_device([] { (void)crc32_calc_buffer(0, nullptr, 0); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

// SPDX-License-Identifier: Apache-2.0
// The LED drivers' bit stream, read back clock by clock: SDI in the lower and LE in the upper bit of each
// bit pair, most significant pair first.

#include "front_display.h"
#include "led_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

// Each byte holds four clocks, the first clock in the most significant bit pair. Clock c lies in
// byte c / 4 at pair 3 − c % 4, with SDI in the pair's lower bit. For example, clock 5 is bit 4 of
// byte 1.
bool sdi_at(const uint8_t* stream, size_t clock) {
    return ((stream[clock / 4] >> (2 * (3 - clock % 4))) & 1) != 0;
}

// LE is the bit just above SDI in the same pair, so clock 5's LE is bit 5 of byte 1.
bool le_at(const uint8_t* stream, size_t clock) {
    return ((stream[clock / 4] >> (2 * (3 - clock % 4) + 1)) & 1) != 0;
}

// A word spans 16 consecutive clocks, most significant bit first. Word w is clocks 16w to 16w +
// 15, which is bytes 4w to 4w + 3.
uint16_t word_at(const uint8_t* stream, size_t word) {
    uint16_t value = 0;
    for (size_t clock = word * 16; clock < word * 16 + 16; ++clock) {
        value = static_cast<uint16_t>((value << 1) | (sdi_at(stream, clock) ? 1 : 0));
    }
    return value;
}

// The clocks with LE high.
std::vector<size_t> le_clocks(const uint8_t* stream, size_t bytes) {
    // The scan covers bytes × 4 clocks, every clock of the stream.
    std::vector<size_t> clocks;
    for (size_t clock = 0; clock < bytes * 4; ++clock) {
        if (le_at(stream, clock)) {
            clocks.push_back(clock);
        }
    }
    return clocks;
}

std::vector<size_t> range(size_t first, size_t count) {
    std::vector<size_t> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(first + i);
    }
    return out;
}

// A fresh table is built for each brightness, with the service's gamma exponent.
std::array<uint16_t, 256> gamma_table(uint8_t brightness) {
    std::array<uint16_t, 256> lut{};
    front_display_gamma_lut_generate(lut.data(), FRONT_DISPLAY_GAMMA, brightness);
    return lut;
}

// Each table entry is a pixel index y × width + x. Consecutive entries take one row from three
// chips 24 columns apart, farthest chip first (x 48, 24, 0). Each group of three entries steps one
// row, from 15 down to 8 and then 0 up to 7. After that the next column offset begins.
TEST(LedEncoder, IndexTable_GroupsThreeChipsFarthestFirst_RowsFifteenToEightThenZeroToSeven) {
    std::array<uint16_t, LED_DRIVER_STREAM_POSITIONS> lut{};
    front_display_index_lut_generate(lut.data());
    const auto at = [](int x, int y) { return static_cast<uint16_t>(y * FRONT_DISPLAY_WIDTH + x); };
    const std::vector<uint16_t> first = {lut[0], lut[1], lut[2], lut[3], lut[4], lut[5]};
    EXPECT_EQ(first,
              (std::vector<uint16_t>{at(48, 15), at(24, 15), at(0, 15), at(48, 14), at(24, 14), at(0, 14)}));
    // Position group 8 of a column offset is row 0, group 15 row 7, then the next column offset.
    EXPECT_EQ(lut[8 * 3 + 2], at(0, 0));
    // Group 15 of column offset 0 ends the first column offset at row 7 for x 48. Group 16 starts
    // the next offset at row 15, with x 25 as its middle chip.
    EXPECT_EQ(lut[15 * 3], at(48, 7));
    EXPECT_EQ(lut[16 * 3 + 1], at(25, 15));
    EXPECT_EQ(lut[LED_DRIVER_STREAM_POSITIONS - 1], at(23, 7));
    const std::set<uint16_t> pixels(lut.begin(), lut.end());
    // The set has as many elements as positions, and its largest value is positions − 1. So every
    // pixel index 0 to positions − 1 appears exactly once.
    EXPECT_EQ(pixels.size(), LED_DRIVER_STREAM_POSITIONS);
    EXPECT_EQ(*pixels.rbegin(), LED_DRIVER_STREAM_POSITIONS - 1);
}

TEST(LedEncoder, BlackFrame_IsZeroApartFromTheDataLatchAfterEveryThirdPixel) {
    std::array<uint16_t, LED_DRIVER_STREAM_POSITIONS> index{};
    front_display_index_lut_generate(index.data());
    const auto gamma = gamma_table(100);
    const std::vector<uint8_t> black(FRONT_DISPLAY_FRAME_SIZE, 0);
    // Both buffers start as 0xFF, so equal output proves that each byte was written by both
    // encoders.
    std::vector<uint8_t> encoded(LED_DRIVER_FRAME_BYTES, 0xFF);
    std::vector<uint8_t> empty(LED_DRIVER_FRAME_BYTES, 0xFF);
    led_driver_encode_buffer(encoded.data(), black.data(), index.data(), gamma.data());
    led_driver_encode_empty_buffer(empty.data());
    EXPECT_EQ(encoded, empty);
    for (size_t i = 0; i < encoded.size(); ++i) {
        // Byte 35 of each 36-byte group is 0x02, the LE bit of its last clock. A 36-byte group is
        // 144 clocks, or nine words: three stream positions of three words each.
        ASSERT_EQ(encoded[i], i % 36 == 35 ? 0x02 : 0x00) << "byte " << i;
    }
    // That bit is LE on the last clock of every ninth word: the DataLatch command, 384 times.
    EXPECT_EQ(le_clocks(encoded.data(), encoded.size()).size(), 384U);
}

TEST(LedEncoder, Pixel_IsBlueGreenRedWordsMostSignificantBitFirst_AtItsStreamPosition) {
    std::array<uint16_t, LED_DRIVER_STREAM_POSITIONS> index{};
    front_display_index_lut_generate(index.data());
    std::array<uint16_t, 256> words{};
    // The words table stands in for the gamma table. It maps each of the three byte values to a
    // word that is easy to recognise in the stream.
    words[0x10] = 0x8001;
    words[0x20] = 0x1234;
    words[0x30] = 0xFFFF;
    std::vector<uint8_t> frame(FRONT_DISPLAY_FRAME_SIZE, 0);
    // Per the index table, (24, 14) is entry 4, the middle chip's entry of the second row group.
    const size_t pixel = 14 * FRONT_DISPLAY_WIDTH + 24; // stream position 4
    frame[pixel * 3 + 0] = 0x10;                        // blue
    frame[pixel * 3 + 1] = 0x20;                        // green
    frame[pixel * 3 + 2] = 0x30;                        // red
    std::vector<uint8_t> out(LED_DRIVER_FRAME_BYTES);
    led_driver_encode_buffer(out.data(), frame.data(), index.data(), words.data());

    // Position 4 starts 4 × 12 bytes in, at word 12. Its first word 0x8001 has only its first and
    // last clocks set, which gives bytes 0x40, 0, 0, 0x01.
    const uint8_t* position = out.data() + 4 * LED_DRIVER_PIXEL_BYTES;
    EXPECT_EQ((std::vector<uint8_t>(position, position + 4)), (std::vector<uint8_t>{0x40, 0x00, 0x00, 0x01}));
    EXPECT_EQ(word_at(out.data(), 12), 0x8001);
    EXPECT_EQ(word_at(out.data(), 13), 0x1234);
    EXPECT_EQ(word_at(out.data(), 14), 0xFFFF);
    // This covers every word of the stream. LE lives in the other bit, so apart from words 12 to
    // 14 every SDI bit must be zero.
    for (size_t word = 0; word < LED_DRIVER_FRAME_BYTES / 4; ++word) {
        if (word < 12 || word > 14) {
            ASSERT_EQ(word_at(out.data(), word), 0) << "word " << word;
        }
    }
    // The latch count is unchanged by the pixel data.
    EXPECT_EQ(le_clocks(out.data(), out.size()).size(), 384U);
}

TEST(LedEncoder, GammaTable_ScalesByBrightness_AndCountsAboveHundredAsHundred) {
    const auto full = gamma_table(100);
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(full[255], 65535);
    // Mid-grey follows the curve value^(1/0.35) scaled to 65535 and truncated.
    EXPECT_EQ(full[128], static_cast<uint16_t>(65535.0F * std::pow(128.0F / 255.0F, 1.0F / 0.35F)));
    // Values 0 to 5 fall below one step of 16 bits and map to 0.
    EXPECT_EQ(full[5], 0); // the darkest values stay off
    EXPECT_EQ(full[6], 1);
    for (size_t i = 1; i < full.size(); ++i) {
        ASSERT_LE(full[i - 1], full[i]) << i;
    }
    struct Case {
        uint8_t brightness;
        uint16_t white;
    };
    // White is 65535 × brightness / 100, truncated. For example, 25 gives 16383.75, which becomes
    // 16383, and 99 gives 64879.65, which becomes 64879.
    for (const Case& c : {Case{0, 0}, Case{25, 16383}, Case{50, 32767}, Case{99, 64879}}) {
        EXPECT_EQ(gamma_table(c.brightness)[255], c.white) << int(c.brightness);
    }
    // Brightnesses above 100 give exactly the full table.
    EXPECT_EQ(gamma_table(101), full);
    EXPECT_EQ(gamma_table(254), full);
}

TEST(LedEncoder, RegisterWrite_IsPreactiveThenPartsThreeTwoOnePerChip_WithTheCommandAtTheEnd) {
    const LedDriverRegValue value = {0x7FFF, 0x73FF, 0x5FFF};
    for (LedDriverCommand cmd : {LedDriverCmdWriteCfg1, LedDriverCmdWriteCfg2, LedDriverCmdEnOp}) {
        std::array<uint8_t, LED_DRIVER_REG_BYTES> out{};
        led_driver_encode_reg(out.data(), cmd, &value);
        std::vector<uint16_t> words;
        for (size_t word = 0; word < 10; ++word) {
            words.push_back(word_at(out.data(), word));
        }
        // Word 0 is all zero and only carries the Preactive LE. Each of the three chips then
        // receives its part 3, part 2 and part 1, in that order.
        EXPECT_EQ(words, (std::vector<uint16_t>{0, 0x5FFF, 0x73FF, 0x7FFF, 0x5FFF, 0x73FF, 0x7FFF, 0x5FFF,
                                                0x73FF, 0x7FFF}));
        // LE on clocks 2 to 15 forms the 14-clock Preactive.
        std::vector<size_t> expected = range(2, 14);               // Preactive: the last 14 clocks of word 0
        // The command is held for as many final clocks of the 160 as its numeric value. A command
        // of value n holds LE on clocks 160 − n to 159.
        const std::vector<size_t> command = range(160 - cmd, cmd); // the command: the last clocks of all
        expected.insert(expected.end(), command.begin(), command.end());
        EXPECT_EQ(le_clocks(out.data(), out.size()), expected) << int(cmd);
    }
}

} // namespace

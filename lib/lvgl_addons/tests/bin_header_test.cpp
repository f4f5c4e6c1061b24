// SPDX-License-Identifier: Apache-2.0
// ".bin" header validation: every field checked against the file size, in 64-bit arithmetic.
#include "graphics/image_dsc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Lays out a 12-byte header: magic, colour format, then flags, width, height and stride as
// little-endian 16-bit values, low byte first (width 0x0102 gives 0x02, 0x01); the last two bytes
// are the same in every case.
std::array<uint8_t, 12> header(uint8_t magic, uint8_t cf, uint16_t flags, uint16_t w, uint16_t h,
                               uint16_t stride) {
    return {magic,
            cf,
            static_cast<uint8_t>(flags),
            static_cast<uint8_t>(flags >> 8),
            static_cast<uint8_t>(w),
            static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>(h),
            static_cast<uint8_t>(h >> 8),
            static_cast<uint8_t>(stride),
            static_cast<uint8_t>(stride >> 8),
            0xAB,
            0xCD};
}

// One row: the header bytes, the file size handed to the parser, and the refusal text expected.
struct HeaderCase {
    const char* what;
    std::array<uint8_t, 12> bytes;
    uint64_t file_size;
    const char* reason; // null: accepted
};

// 2^32, so a file size built on it does not fit in 32 bits.
constexpr uint64_t k4G = 1ull << 32;

// Accepted sizes are the 12 header bytes, then a palette of 4 bytes an entry (8 for I1, 16 for I2,
// 1024 for I8), then stride times height, then for RGB565A8 an alpha plane of stride / 2 per row.
// A 2x2 RGB888 image with stride 6 needs 12 + 12 = 24; one byte less is refused, trailing bytes
// are fine. RGB565A8 with stride 7 and one row needs 12 + 7 + 3 = 22. The largest header needs 12
// + 65535 * 4096 = 268431372 bytes.
const HeaderCase kCases[] = {
    {"RGB888 exact size", header(0x19, 0x0F, 0, 2, 2, 6), 12 + 12, nullptr},
    {"trailing bytes allowed", header(0x19, 0x0F, 0, 2, 2, 6), 12 + 13, nullptr},
    {"one byte too short", header(0x19, 0x0F, 0, 2, 2, 6), 12 + 11, "file shorter than its header promises"},
    {"shorter than a header", header(0x19, 0x0F, 0, 2, 2, 6), 11, "file shorter than the header"},
    {"bad magic", header(0x18, 0x0F, 0, 2, 2, 6), 100, "bad magic"},
    {"unknown colour format", header(0x19, 0x05, 0, 2, 2, 6), 100, "unsupported colour format"},
    {"colour format 0", header(0x19, 0x00, 0, 2, 2, 6), 100, "unsupported colour format"},
    {"compressed", header(0x19, 0x0F, 0x0008, 2, 2, 6), 100, "compressed images are not supported"},
    {"premultiplied flag accepted", header(0x19, 0x10, 0x0001, 1, 1, 4), 16, nullptr},
    {"premultiplied flag ignored without alpha", header(0x19, 0x12, 0x0001, 1, 1, 2), 14, nullptr},
    {"premultiplied RGB565A8 refused", header(0x19, 0x14, 0x0001, 1, 1, 2), 100,
     "premultiplied alpha is supported with ARGB8888 only"},
    {"premultiplied palette refused", header(0x19, 0x07, 0x0001, 1, 1, 1), 100,
     "premultiplied alpha is supported with ARGB8888 only"},
    {"I8 palette of 256 entries counted", header(0x19, 0x0A, 0, 3, 2, 3), 12 + 1024 + 6, nullptr},
    {"I8 one byte short", header(0x19, 0x0A, 0, 3, 2, 3), 12 + 1024 + 5,
     "file shorter than its header promises"},
    {"I2 row of 5 pixels in 2 bytes", header(0x19, 0x08, 0, 5, 1, 2), 12 + 16 + 2, nullptr},
    {"I4 row of 5 pixels needs 3 bytes", header(0x19, 0x09, 0, 5, 1, 2), 100, "stride smaller than a row"},
    {"A4 needs no palette", header(0x19, 0x0D, 0, 5, 2, 3), 12 + 6, nullptr},
    {"RGB565A8 alpha plane counted", header(0x19, 0x14, 0, 2, 2, 6), 12 + 12 + 6, nullptr},
    {"RGB565A8 without its alpha plane", header(0x19, 0x14, 0, 2, 2, 6), 12 + 12 + 5,
     "file shorter than its header promises"},
    {"RGB565A8 odd stride: alpha rows of stride / 2", header(0x19, 0x14, 0, 3, 1, 7), 12 + 7 + 3, nullptr},
    {"RGB565A8 odd stride one byte short", header(0x19, 0x14, 0, 3, 1, 7), 12 + 7 + 2,
     "file shorter than its header promises"},
    {"ARGB8565 three bytes a pixel", header(0x19, 0x13, 0, 2, 1, 5), 100, "stride smaller than a row"},
    {"AL88", header(0x19, 0x15, 0, 2, 1, 4), 12 + 4, nullptr},
    {"raw formats refused", header(0x19, 0x01, 0, 2, 1, 4), 100, "unsupported colour format"},
    {"zero width", header(0x19, 0x0F, 0, 0, 2, 6), 100, "zero width or height"},
    {"zero height", header(0x19, 0x0F, 0, 2, 0, 6), 100, "zero width or height"},
    {"width over 4096", header(0x19, 0x06, 0, 4097, 1, 4097), 1u << 20, "width or height too large"},
    {"height over 4096", header(0x19, 0x06, 0, 1, 4097, 1), 1u << 20, "width or height too large"},
    {"4096 x 4096 L8", header(0x19, 0x06, 0, 4096, 4096, 4096), 12 + 4096ull * 4096, nullptr},
    {"stride smaller than a row", header(0x19, 0x0F, 0, 3, 1, 8), 100, "stride smaller than a row"},
    {"stride 0", header(0x19, 0x06, 0, 3, 1, 0), 100, "stride smaller than a row"},
    {"RGB565 stride of one row", header(0x19, 0x12, 0, 3, 1, 6), 18, nullptr},
    {"I1 row of 9 pixels needs 2 bytes", header(0x19, 0x07, 0, 9, 1, 1), 100, "stride smaller than a row"},
    {"I1 palette counted", header(0x19, 0x07, 0, 9, 3, 2), 12 + 8 + 6, nullptr},
    {"I1 without room for its palette", header(0x19, 0x07, 0, 9, 3, 2), 12 + 8 + 5,
     "file shorter than its header promises"},
    // stride * h near 2^28 with a file size beyond 4 GiB: a 32-bit size would wrap to 100 and refuse.
    {"file larger than 4 GiB", header(0x19, 0x10, 0, 4096, 4096, 65535), k4G + 100, nullptr},
    {"largest header one byte short", header(0x19, 0x10, 0, 4096, 4096, 65535), 12 + 65535ull * 4096 - 1,
     "file shorter than its header promises"},
    {"largest header exact", header(0x19, 0x10, 0, 4096, 4096, 65535), 12 + 65535ull * 4096, nullptr},
};

TEST(GfxBinHeader, ValidationTable) {
    for (const HeaderCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Sentinels: stride starts at 4 and cf at Unknown, the two fields checked after a refusal.
        GfxBinHeader out = {GfxColorFormatUnknown, 1, 2, 3, 4};
        const char* reason = nullptr;
        // file_size is a 64-bit value, so sizes past 4 GiB reach the parser whole.
        const bool ok = gfx_bin_header_parse(c.bytes.data(), c.file_size, &out, &reason);
        if (c.reason == nullptr) {
            // A wrongly refused case prints the parser's reason.
            EXPECT_TRUE(ok) << (reason ? reason : "");
        } else {
            EXPECT_FALSE(ok);
            // ASSERT returns from the test, so a missing reason also skips the remaining rows.
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.reason);
            // A refused header leaves the output alone.
            EXPECT_EQ(out.cf, GfxColorFormatUnknown);
            EXPECT_EQ(out.stride, 4);
        }
    }
}

// Every field has distinct high and low bytes, so a swapped byte order shows; the file size is
// exactly 12 plus stride times height, and the null reason pointer shows the parser accepts none.
TEST(GfxBinHeader, FieldsAreLittleEndian) {
    const auto bytes = header(0x19, 0x12, 0x0101, 0x0102, 0x0203, 0x0204);
    GfxBinHeader out = {};
    ASSERT_TRUE(gfx_bin_header_parse(bytes.data(), 12 + 0x0204ull * 0x0203, &out, nullptr));
    EXPECT_EQ(out.cf, GfxColorFormatRgb565);
    EXPECT_EQ(out.flags, 0x0101);
    EXPECT_EQ(out.w, 0x0102);
    EXPECT_EQ(out.h, 0x0203);
    EXPECT_EQ(out.stride, 0x0204);
}

// The minimum stride is width times bits per pixel rounded up to whole bytes: 5 pixels at 4 bpp
// are 20 bits, so 3 bytes; at 1 bpp, 1 byte; at 24 bpp, 15. RGB565A8 counts only its 16-bit colour
// plane, and Unknown gives 0 for both.
TEST(GfxBinHeader, EveryKnownFormatHasItsRowSize) {
    struct {
        GfxColorFormat cf;
        uint32_t bpp;
        uint32_t stride_of_5;
    } const formats[] = {
        {GfxColorFormatL8, 8, 5},         {GfxColorFormatI1, 1, 1},
        {GfxColorFormatA8, 8, 5},         {GfxColorFormatRgb888, 24, 15},
        {GfxColorFormatArgb8888, 32, 20}, {GfxColorFormatXrgb8888, 32, 20},
        {GfxColorFormatRgb565, 16, 10},   {GfxColorFormatArgb8888Premultiplied, 32, 20},
        {GfxColorFormatI2, 2, 2},         {GfxColorFormatI4, 4, 3},
        {GfxColorFormatI8, 8, 5},         {GfxColorFormatA1, 1, 1},
        {GfxColorFormatA2, 2, 2},         {GfxColorFormatA4, 4, 3},
        {GfxColorFormatArgb8565, 24, 15}, {GfxColorFormatRgb565A8, 16, 10},
        {GfxColorFormatAl88, 16, 10},     {GfxColorFormatUnknown, 0, 0},
    };
    // The format's number is printed on failure to tell the rows apart.
    for (const auto& f : formats) {
        EXPECT_EQ(gfx_color_format_bpp(f.cf), f.bpp) << int(f.cf);
        EXPECT_EQ(gfx_color_format_min_stride(f.cf, 5), f.stride_of_5) << int(f.cf);
    }
}

} // namespace

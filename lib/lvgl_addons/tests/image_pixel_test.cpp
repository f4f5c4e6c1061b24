// SPDX-License-Identifier: Apache-2.0
// Pixel fetch from image descriptors, per colour format.
#include "graphics/image_dsc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares channel by channel so that a failure names the channel and the coordinates. GfxPixel
// initialisers in this file list blue, green, red, alpha.
void expect_pixel(const GfxImageDsc& dsc, uint32_t x, uint32_t y, GfxPixel want) {
    const GfxPixel got = gfx_image_dsc_get_pixel(&dsc, x, y);
    EXPECT_EQ(got.b, want.b) << "x " << x << " y " << y;
    EXPECT_EQ(got.g, want.g) << "x " << x << " y " << y;
    EXPECT_EQ(got.r, want.r) << "x " << x << " y " << y;
    EXPECT_EQ(got.a, want.a) << "x " << x << " y " << y;
}

TEST(GfxImagePixel, I1_ReadsThePaletteAcrossByteBoundaries) {
    // GIVEN a 9 x 2 image: palette transparent / opaque magenta, rows of 2 bytes
    const std::vector<uint8_t> data = {
        0,          0,          0,    0,    // index 0
        0xFF,       0,          0xFF, 0xFF, // index 1
        0b10000001, 0b10000000,             // row 0: pixels 0, 7, 8
        0b01000000, 0b00000000,             // row 1: pixel 1
    };
    // Descriptor fields are format, width, height, stride, data and size. Stride 2 covers 9
    // one-bit pixels, and the 8 palette bytes come before the rows.
    const GfxImageDsc dsc = {GfxColorFormatI1, 9, 2, 2, data.data(), static_cast<uint32_t>(data.size())};
    const GfxPixel set = {0xFF, 0, 0xFF, 0xFF};
    const GfxPixel clear = {0, 0, 0, 0};
    expect_pixel(dsc, 0, 0, set);
    expect_pixel(dsc, 1, 0, clear);
    expect_pixel(dsc, 7, 0, set);
    // Pixel 8 is the high bit of the row's second byte.
    expect_pixel(dsc, 8, 0, set);
    expect_pixel(dsc, 0, 1, clear);
    expect_pixel(dsc, 1, 1, set);
    expect_pixel(dsc, 8, 1, clear);
}

TEST(GfxImagePixel, Rgb888_HonoursStridePadding) {
    // 2 x 2, 6 bytes of pixels and 2 of padding per row
    const std::vector<uint8_t> data = {
        1, 2, 3, 4,  5,  6,  0xEE, 0xEE, //
        7, 8, 9, 10, 11, 12, 0xEE, 0xEE,
    };
    // Stride is 8 rather than 6, so row 1 begins at byte 8 and the 0xEE padding is skipped.
    const GfxImageDsc dsc = {GfxColorFormatRgb888, 2, 2, 8, data.data(), static_cast<uint32_t>(data.size())};
    expect_pixel(dsc, 0, 0, {1, 2, 3, 255});
    expect_pixel(dsc, 1, 0, {4, 5, 6, 255});
    expect_pixel(dsc, 0, 1, {7, 8, 9, 255});
    expect_pixel(dsc, 1, 1, {10, 11, 12, 255});
}

TEST(GfxImagePixel, GreyAlphaAndFourByteFormats) {
    const std::vector<uint8_t> l8 = {0x10, 0x80, 0xFF};
    const GfxImageDsc grey = {GfxColorFormatL8, 3, 1, 3, l8.data(), 3};
    // The grey value is copied into all three channels, and the pixel is opaque.
    expect_pixel(grey, 1, 0, {0x80, 0x80, 0x80, 255});

    const GfxImageDsc alpha = {GfxColorFormatA8, 3, 1, 3, l8.data(), 3};
    // Alpha-only pixels come out white, with the byte as their alpha.
    expect_pixel(alpha, 0, 0, {255, 255, 255, 0x10});

    const std::vector<uint8_t> bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    const GfxImageDsc argb = {GfxColorFormatArgb8888, 2, 1, 8, bgra.data(), 8};
    // Bytes are ordered blue, green, red, alpha, so pixel 1 is bytes 4–7.
    expect_pixel(argb, 1, 0, {5, 6, 7, 8});
    const GfxImageDsc xrgb = {GfxColorFormatXrgb8888, 2, 1, 8, bgra.data(), 8};
    // The fourth byte is ignored and alpha is forced to 255.
    expect_pixel(xrgb, 1, 0, {5, 6, 7, 255});
}

TEST(GfxImagePixel, IndexedFormats_PackPixelsFromTheHighBitsAndReadTheirPalette) {
    // Palette entry i is (i, 2i, 3i, 255 - i); the rows hold the indexes 1, 2, 3, 0, 1 (3, 15, 255 for I4 and
    // I8 in the last pixel) across the byte boundary.
    auto palette = [](uint32_t entries) {
        std::vector<uint8_t> p;
        for (uint32_t i = 0; i < entries; i++) {
            p.insert(p.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(255 - i)});
        }
        return p;
    };
    struct {
        GfxColorFormat cf;
        uint32_t entries;
        std::vector<uint8_t> row;
        std::vector<uint32_t> indexes;
    } const cases[] = {
        {GfxColorFormatI2, 4, {0b01101100, 0b01000000}, {1, 2, 3, 0, 1}},
        {GfxColorFormatI4, 16, {0x12, 0x30, 0xF0}, {1, 2, 3, 0, 15}},
        {GfxColorFormatI8, 256, {1, 2, 3, 0, 255}, {1, 2, 3, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cf));
        // The palette holds 4 bytes per entry: 16, 64 and 1024 bytes for I2, I4 and I8.
        EXPECT_EQ(gfx_color_format_palette_size(c.cf), c.entries * 4);
        std::vector<uint8_t> data = palette(c.entries);
        data.insert(data.end(), c.row.begin(), c.row.end());
        const GfxImageDsc dsc = {
            c.cf, 5, 1, static_cast<uint32_t>(c.row.size()), data.data(), static_cast<uint32_t>(data.size())};
        for (uint32_t x = 0; x < 5; x++) {
            const uint32_t i = c.indexes[x];
            // The uint8_t casts wrap the same way as in the palette builder, so index 255 expects
            // (255, 254, 253, 0).
            expect_pixel(dsc, x, 0, {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(255 - i)});
        }
    }
}

// Sub-byte alpha is widened by bit replication: an A2 value v becomes v × 85 and an A4 value v ×
// 17, so 7 becomes 119.
TEST(GfxImagePixel, AlphaFormats_WidenTheirAlphaOverWhite) {
    struct {
        GfxColorFormat cf;
        std::vector<uint8_t> row;
        std::vector<uint8_t> alphas;
    } const cases[] = {
        {GfxColorFormatA1, {0b10100000}, {255, 0, 255}},
        {GfxColorFormatA2, {0b11100100}, {255, 170, 85, 0}},
        {GfxColorFormatA4, {0xF7, 0x10}, {255, 119, 17}},
        {GfxColorFormatA8, {0, 7, 255}, {0, 7, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cf));
        // Width is the number of expected alphas, and both stride and size are the length of the
        // single row.
        const GfxImageDsc dsc = {
            c.cf,         static_cast<uint16_t>(c.alphas.size()), 1, static_cast<uint32_t>(c.row.size()),
            c.row.data(), static_cast<uint32_t>(c.row.size())};
        for (uint32_t x = 0; x < c.alphas.size(); x++) {
            expect_pixel(dsc, x, 0, {255, 255, 255, c.alphas[x]});
        }
    }
}

TEST(GfxImagePixel, Rgb565WithAlpha_PlaneOrInterleavedAndGreyWithAlpha) {
    // RGB565A8, 2 × 2 with a 6-byte stride: the colour rows, then the alpha plane of 3 bytes a row.
    const std::vector<uint8_t> planes = {
        0x00, 0xF8, 0xE0, 0x07, 0xEE, 0xEE, // red, green, padding
        0x1F, 0x00, 0xFF, 0xFF, 0xEE, 0xEE, // blue, white, padding
        10,   20,   0xEE,                   // alpha row 0
        30,   40,   0xEE,                   // alpha row 1
    };
    // The alpha plane starts at stride × h = 12 and has rows of stride / 2 = 3 bytes, so pixel
    // (1,1) reads offset 12 + 3 + 1 = 16, which holds 40.
    const GfxImageDsc planar = {
        GfxColorFormatRgb565A8, 2, 2, 6, planes.data(), static_cast<uint32_t>(planes.size())};
    EXPECT_TRUE(gfx_image_dsc_is_valid(&planar));
    // The bytes 00 F8 are the little-endian value 0xF800, which is full red.
    expect_pixel(planar, 0, 0, {0, 0, 255, 10});
    expect_pixel(planar, 1, 0, {0, 255, 0, 20});
    expect_pixel(planar, 0, 1, {255, 0, 0, 30});
    expect_pixel(planar, 1, 1, {255, 255, 255, 40});
    // Two bytes short of the 18, so offset 16 is out of range and the descriptor is rejected.
    const GfxImageDsc cut = {
        GfxColorFormatRgb565A8, 2, 2, 6, planes.data(), static_cast<uint32_t>(planes.size() - 2)};
    EXPECT_FALSE(gfx_image_dsc_is_valid(&cut)) << "the last alpha byte is missing";

    const std::vector<uint8_t> interleaved = {0x00, 0xF8, 77, 0x1F, 0x00, 200};
    // Three bytes per pixel: the RGB565 value in little-endian order, then its alpha byte.
    const GfxImageDsc argb8565 = {GfxColorFormatArgb8565, 2, 1, 6, interleaved.data(), 6};
    expect_pixel(argb8565, 0, 0, {0, 0, 255, 77});
    expect_pixel(argb8565, 1, 0, {255, 0, 0, 200});

    const std::vector<uint8_t> grey = {90, 128, 255, 0};
    // Two bytes per pixel: grey, then alpha.
    const GfxImageDsc al88 = {GfxColorFormatAl88, 2, 1, 4, grey.data(), 4};
    expect_pixel(al88, 0, 0, {90, 90, 90, 128});
    expect_pixel(al88, 1, 0, {255, 255, 255, 0});
}

TEST(GfxImagePixel, PremultipliedBecomesStraight) {
    const std::vector<uint8_t> data = {
        64,  128, 0,  128, // half alpha: channels doubled (rounded)
        0,   0,   0,  255, // opaque black
        50,  60,  70, 0,   // alpha 0: nothing
        200, 10,  10, 100, // a channel above alpha (not valid premultiplied data) saturates
        1,   1,   1,  3,   // 1 * 255 / 3 = 85
    };
    // Straight value = channel × 255 / alpha, rounded and capped at 255. So 64 gives 127.5,
    // rounded to 128; 10 × 255 / 100 = 25.5 gives 26; 200 gives 510, capped to 255. An alpha of 0
    // gives all zeros.
    const GfxImageDsc dsc = {GfxColorFormatArgb8888Premultiplied, 5, 1, 20, data.data(), 20};
    expect_pixel(dsc, 0, 0, {128, 255, 0, 128});
    expect_pixel(dsc, 1, 0, {0, 0, 0, 255});
    expect_pixel(dsc, 2, 0, {0, 0, 0, 0});
    expect_pixel(dsc, 3, 0, {255, 26, 26, 100});
    expect_pixel(dsc, 4, 0, {85, 85, 85, 3});
}

TEST(GfxImagePixel, Rgb565_WidensEachChannel) {
    // Splits a 16-bit value into its little-endian bytes.
    auto le = [](uint16_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    };
    struct {
        uint16_t value;
        GfxPixel want;
    } const cases[] = {
        {0xF800, {0, 0, 255, 255}},     {0x07E0, {0, 255, 0, 255}}, {0x001F, {255, 0, 0, 255}},
        {0x8410, {132, 130, 132, 255}}, {0x0000, {0, 0, 0, 255}},   {0xFFFF, {255, 255, 255, 255}},
    };
    // Each channel widens by repeating its top bits. 0x8410 has red 16, green 32 and blue 16; (16
    // << 3) | (16 >> 2) = 132 and (32 << 2) | (32 >> 4) = 130.
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = le(c.value);
        const GfxImageDsc dsc = {GfxColorFormatRgb565, 1, 1, 2, data.data(), 2};
        SCOPED_TRACE(c.value);
        expect_pixel(dsc, 0, 0, c.want);
    }
}

} // namespace

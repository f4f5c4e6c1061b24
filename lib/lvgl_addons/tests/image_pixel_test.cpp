// SPDX-License-Identifier: Apache-2.0
// Pixel fetch from image descriptors, per colour format.
#include "graphics/image_dsc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
    const GfxImageDsc dsc = {GfxColorFormatI1, 9, 2, 2, data.data(), static_cast<uint32_t>(data.size())};
    const GfxPixel set = {0xFF, 0, 0xFF, 0xFF};
    const GfxPixel clear = {0, 0, 0, 0};
    expect_pixel(dsc, 0, 0, set);
    expect_pixel(dsc, 1, 0, clear);
    expect_pixel(dsc, 7, 0, set);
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
    const GfxImageDsc dsc = {GfxColorFormatRgb888, 2, 2, 8, data.data(), static_cast<uint32_t>(data.size())};
    expect_pixel(dsc, 0, 0, {1, 2, 3, 255});
    expect_pixel(dsc, 1, 0, {4, 5, 6, 255});
    expect_pixel(dsc, 0, 1, {7, 8, 9, 255});
    expect_pixel(dsc, 1, 1, {10, 11, 12, 255});
}

TEST(GfxImagePixel, GreyAlphaAndFourByteFormats) {
    const std::vector<uint8_t> l8 = {0x10, 0x80, 0xFF};
    const GfxImageDsc grey = {GfxColorFormatL8, 3, 1, 3, l8.data(), 3};
    expect_pixel(grey, 1, 0, {0x80, 0x80, 0x80, 255});

    const GfxImageDsc alpha = {GfxColorFormatA8, 3, 1, 3, l8.data(), 3};
    expect_pixel(alpha, 0, 0, {255, 255, 255, 0x10});

    const std::vector<uint8_t> bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    const GfxImageDsc argb = {GfxColorFormatArgb8888, 2, 1, 8, bgra.data(), 8};
    expect_pixel(argb, 1, 0, {5, 6, 7, 8});
    const GfxImageDsc xrgb = {GfxColorFormatXrgb8888, 2, 1, 8, bgra.data(), 8};
    expect_pixel(xrgb, 1, 0, {5, 6, 7, 255});
}

TEST(GfxImagePixel, PremultipliedBecomesStraight) {
    const std::vector<uint8_t> data = {
        64,  128, 0,  128, // half alpha: channels doubled (rounded)
        0,   0,   0,  255, // opaque black
        50,  60,  70, 0,   // alpha 0: nothing
        200, 10,  10, 100, // a channel above alpha (not valid premultiplied data) saturates
        1,   1,   1,  3,   // 1 * 255 / 3 = 85
    };
    const GfxImageDsc dsc = {GfxColorFormatArgb8888Premultiplied, 5, 1, 20, data.data(), 20};
    expect_pixel(dsc, 0, 0, {128, 255, 0, 128});
    expect_pixel(dsc, 1, 0, {0, 0, 0, 255});
    expect_pixel(dsc, 2, 0, {0, 0, 0, 0});
    expect_pixel(dsc, 3, 0, {255, 26, 26, 100});
    expect_pixel(dsc, 4, 0, {85, 85, 85, 3});
}

TEST(GfxImagePixel, Rgb565_WidensEachChannel) {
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
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = le(c.value);
        const GfxImageDsc dsc = {GfxColorFormatRgb565, 1, 1, 2, data.data(), 2};
        SCOPED_TRACE(c.value);
        expect_pixel(dsc, 0, 0, c.want);
    }
}

} // namespace

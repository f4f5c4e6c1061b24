// SPDX-License-Identifier: Apache-2.0
#include "graphics/image_dsc.h"

#include "core/check.h"

namespace {

// Describes pixel formats and reads single pixels out of image descriptors. The format helpers
// give bits per pixel, palette size, minimum row bytes and total data size, and the validity check
// and the pixel reader share one layout: the palette, if any, first, then h rows of stride bytes,
// and for RGB565A8 a separate alpha plane after all colour rows. gfx_image_dsc_get_pixel turns
// every known format into a straight-alpha GfxPixel whose fields run blue, green, red, alpha, and
// this function undoes premultiplication for it with rounding to nearest.
uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
    // Channel 100 at alpha 128 gives (25500 + 64) / 128 = 199; a channel above its alpha would
    // exceed 255 and is clamped.
    const uint32_t value = (channel * 255u + alpha / 2u) / alpha;
    return value > 255u ? 255u : static_cast<uint8_t>(value);
}

bool is_indexed(GfxColorFormat cf) {
    return cf == GfxColorFormatI1 || cf == GfxColorFormatI2 || cf == GfxColorFormatI4 ||
           cf == GfxColorFormatI8;
}

// Bits x * bpp .. x * bpp + bpp - 1 of a row, counted from the most significant bit of its first byte.
uint32_t packed_value(const uint8_t* row, uint32_t x, uint32_t bpp) {
    const uint32_t bit = x * bpp;
    // Pixels are packed from the most significant bit: at 2 bits a pixel, pixel 1 is bits 5 and 4
    // of the first byte (shift 8 - 2 - 2 = 4).
    const uint32_t shift = 8u - bpp - bit % 8u;
    return (row[bit / 8u] >> shift) & ((1u << bpp) - 1u);
}

GfxPixel rgb565(const uint8_t* p, uint8_t alpha) {
    // Little-endian 16-bit value; each field is widened by repeating its top bits, so 5-bit 31
    // becomes 255 and 0 stays 0.
    const uint32_t value = p[0] | (p[1] << 8u);
    const uint32_t r5 = (value >> 11u) & 0x1Fu;
    const uint32_t g6 = (value >> 5u) & 0x3Fu;
    const uint32_t b5 = value & 0x1Fu;
    return {static_cast<uint8_t>((b5 << 3u) | (b5 >> 2u)), static_cast<uint8_t>((g6 << 2u) | (g6 >> 4u)),
            static_cast<uint8_t>((r5 << 3u) | (r5 >> 2u)), alpha};
}

} // namespace

uint32_t gfx_color_format_bpp(GfxColorFormat cf) {
    switch (cf) {
    case GfxColorFormatI1:
    case GfxColorFormatA1:
        return 1;
    case GfxColorFormatI2:
    case GfxColorFormatA2:
        return 2;
    case GfxColorFormatI4:
    case GfxColorFormatA4:
        return 4;
    case GfxColorFormatL8:
    case GfxColorFormatI8:
    case GfxColorFormatA8:
        return 8;
    case GfxColorFormatRgb565:
    case GfxColorFormatRgb565A8:
    case GfxColorFormatAl88:
        return 16;
    case GfxColorFormatRgb888:
    case GfxColorFormatArgb8565:
        return 24;
    case GfxColorFormatArgb8888:
    case GfxColorFormatXrgb8888:
    case GfxColorFormatArgb8888Premultiplied:
        return 32;
    case GfxColorFormatUnknown:
        break;
    }
    return 0;
}

uint32_t gfx_color_format_palette_size(GfxColorFormat cf) {
    // Indexed formats carry 2^bpp four-byte entries: I1 has 8 bytes, I8 1024.
    return is_indexed(cf) ? 4u << gfx_color_format_bpp(cf) : 0u;
}

uint32_t gfx_color_format_min_stride(GfxColorFormat cf, uint32_t w) {
    // Bits are rounded up to whole bytes in 64 bits: RGB888 at w 3 needs 9 bytes, A1 at w 9 needs
    // 2.
    return static_cast<uint32_t>((static_cast<uint64_t>(w) * gfx_color_format_bpp(cf) + 7u) / 8u);
}

uint64_t gfx_color_format_data_size(GfxColorFormat cf, uint32_t h, uint32_t stride) {
    uint64_t size = gfx_color_format_palette_size(cf) + static_cast<uint64_t>(stride) * h;
    if (cf == GfxColorFormatRgb565A8) {
        // RGB565A8 adds an alpha plane of stride / 2 bytes a row, one byte a pixel, after the
        // colour rows.
        size += static_cast<uint64_t>(stride / 2u) * h;
    }
    return size;
}

bool gfx_image_dsc_is_valid(const GfxImageDsc* dsc) {
    kivo_check(dsc != nullptr);
    const uint32_t bpp = gfx_color_format_bpp(dsc->cf);
    const uint64_t min_stride = gfx_color_format_min_stride(dsc->cf, dsc->w);
    if (bpp == 0 || dsc->data == nullptr || dsc->w == 0 || dsc->h == 0 || dsc->stride < min_stride) {
        return false;
    }
    // The last row needs only its pixel bytes, not a full stride: stride 12, h 3 and a minimum row
    // of 9 need 33 bytes.
    const uint64_t rows = static_cast<uint64_t>(dsc->stride) * (dsc->h - 1u) + min_stride;
    uint64_t needed = gfx_color_format_palette_size(dsc->cf) + rows;
    if (dsc->cf == GfxColorFormatRgb565A8) {
        // For RGB565A8 all colour rows count in full and only the alpha plane's last row is cut to
        // w bytes.
        needed = static_cast<uint64_t>(dsc->stride) * dsc->h +
                 static_cast<uint64_t>(dsc->stride / 2u) * (dsc->h - 1u) + dsc->w;
    }
    return needed <= dsc->data_size;
}

GfxPixel gfx_image_dsc_get_pixel(const GfxImageDsc* dsc, uint32_t x, uint32_t y) {
    kivo_check(dsc != nullptr && dsc->data != nullptr);
    kivo_check(x < dsc->w && y < dsc->h);
    const uint32_t bpp = gfx_color_format_bpp(dsc->cf);
    kivo_check(bpp != 0, "Gfx: unknown colour format");
    const uint64_t row_offset =
        gfx_color_format_palette_size(dsc->cf) + static_cast<uint64_t>(y) * dsc->stride;
    const uint64_t offset = row_offset + (static_cast<uint64_t>(x) * bpp) / 8u;
    // Checks that every byte of this pixel lies inside the data, independent of any earlier
    // validity check.
    kivo_check(offset + (bpp + 7u) / 8u <= dsc->data_size, "Gfx: image data too short");
    const uint8_t* row = dsc->data + row_offset;
    const uint8_t* p = dsc->data + offset;

    switch (dsc->cf) {
    case GfxColorFormatL8:
        return {p[0], p[0], p[0], 255};
    case GfxColorFormatI1:
    case GfxColorFormatI2:
    case GfxColorFormatI4:
    case GfxColorFormatI8: {
        // Palette entries sit at the start of the data, four bytes each, in the same field order
        // as the returned pixel.
        const uint8_t* entry = dsc->data + packed_value(row, x, bpp) * 4u;
        return {entry[0], entry[1], entry[2], entry[3]};
    }
    case GfxColorFormatA1:
    case GfxColorFormatA2:
    case GfxColorFormatA4:
    case GfxColorFormatA8: {
        const uint32_t max = (1u << bpp) - 1u;
        // Alpha-only formats scale the value to 0-255 over white: A2 value 2 gives 2 × 255 / 3 =
        // 170.
        return {255, 255, 255, static_cast<uint8_t>(packed_value(row, x, bpp) * 255u / max)};
    }
    case GfxColorFormatRgb888:
        return {p[0], p[1], p[2], 255};
    case GfxColorFormatArgb8888:
        return {p[0], p[1], p[2], p[3]};
    case GfxColorFormatXrgb8888:
        return {p[0], p[1], p[2], 255};
    case GfxColorFormatRgb565:
        return rgb565(p, 255);
    case GfxColorFormatArgb8565:
        // The alpha byte follows the two colour bytes.
        return rgb565(p, p[2]);
    case GfxColorFormatRgb565A8: {
        const uint64_t alpha_offset =
            static_cast<uint64_t>(dsc->stride) * dsc->h + static_cast<uint64_t>(dsc->stride / 2u) * y + x;
        kivo_check(alpha_offset < dsc->data_size, "Gfx: image data too short");
        return rgb565(p, dsc->data[alpha_offset]);
    }
    case GfxColorFormatAl88:
        return {p[0], p[0], p[0], p[1]};
    case GfxColorFormatArgb8888Premultiplied: {
        const uint8_t alpha = p[3];
        // A fully transparent pixel carries no colour, and this also keeps unpremultiply from
        // dividing by zero.
        if (alpha == 0) {
            return {0, 0, 0, 0};
        }
        return {unpremultiply(p[0], alpha), unpremultiply(p[1], alpha), unpremultiply(p[2], alpha), alpha};
    }
    case GfxColorFormatUnknown:
        break;
    }
    return {0, 0, 0, 0};
}

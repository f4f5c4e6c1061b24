// SPDX-License-Identifier: Apache-2.0
#include "graphics/image_dsc.h"

#include "core/check.h"

namespace {

uint8_t unpremultiply(uint8_t channel, uint8_t alpha) {
    const uint32_t value = (channel * 255u + alpha / 2u) / alpha;
    return value > 255u ? 255u : static_cast<uint8_t>(value);
}

} // namespace

uint32_t gfx_color_format_bpp(GfxColorFormat cf) {
    switch (cf) {
    case GfxColorFormatI1:
        return 1;
    case GfxColorFormatL8:
    case GfxColorFormatA8:
        return 8;
    case GfxColorFormatRgb565:
        return 16;
    case GfxColorFormatRgb888:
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
    return cf == GfxColorFormatI1 ? 8u : 0u;
}

uint32_t gfx_color_format_min_stride(GfxColorFormat cf, uint32_t w) {
    return static_cast<uint32_t>((static_cast<uint64_t>(w) * gfx_color_format_bpp(cf) + 7u) / 8u);
}

GfxPixel gfx_image_dsc_get_pixel(const GfxImageDsc* dsc, uint32_t x, uint32_t y) {
    kivo_check(dsc != nullptr && dsc->data != nullptr);
    kivo_check(x < dsc->w && y < dsc->h);
    const uint32_t bpp = gfx_color_format_bpp(dsc->cf);
    kivo_check(bpp != 0, "Gfx: unknown colour format");
    const uint64_t offset = gfx_color_format_palette_size(dsc->cf) + static_cast<uint64_t>(y) * dsc->stride +
                            (static_cast<uint64_t>(x) * bpp) / 8u;
    kivo_check(offset + (bpp + 7u) / 8u <= dsc->data_size, "Gfx: image data too short");
    const uint8_t* p = dsc->data + offset;

    switch (dsc->cf) {
    case GfxColorFormatL8:
        return {p[0], p[0], p[0], 255};
    case GfxColorFormatI1: {
        const uint32_t index = (p[0] >> (7u - x % 8u)) & 1u;
        const uint8_t* entry = dsc->data + index * 4u;
        return {entry[0], entry[1], entry[2], entry[3]};
    }
    case GfxColorFormatA8:
        return {255, 255, 255, p[0]};
    case GfxColorFormatRgb888:
        return {p[0], p[1], p[2], 255};
    case GfxColorFormatArgb8888:
        return {p[0], p[1], p[2], p[3]};
    case GfxColorFormatXrgb8888:
        return {p[0], p[1], p[2], 255};
    case GfxColorFormatRgb565: {
        const uint32_t value = p[0] | (p[1] << 8u);
        const uint32_t r5 = (value >> 11u) & 0x1Fu;
        const uint32_t g6 = (value >> 5u) & 0x3Fu;
        const uint32_t b5 = value & 0x1Fu;
        return {static_cast<uint8_t>((b5 << 3u) | (b5 >> 2u)), static_cast<uint8_t>((g6 << 2u) | (g6 >> 4u)),
                static_cast<uint8_t>((r5 << 3u) | (r5 >> 2u)), 255};
    }
    case GfxColorFormatArgb8888Premultiplied: {
        const uint8_t alpha = p[3];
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

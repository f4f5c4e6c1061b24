// SPDX-License-Identifier: Apache-2.0
#pragma once

// Image descriptors (pixels in memory) and the ".bin" still image file.
//
// A ".bin" file is a 12-byte little-endian header followed by the pixel data:
//   0 magic 0x19 (u8), 1 colour format (u8), 2 flags (u16), 4 width (u16), 6 height (u16),
//   8 stride in bytes (u16), 10 reserved (u16)
// Indexed formats (I1, I2, I4, I8) carry their palette (4 bytes B, G, R, A per entry, 2^bpp entries) in
// front of the rows; RGB565A8 has its alpha plane (one byte a pixel, stride / 2 bytes a row) after the
// colour rows. Pixels narrower than a byte are packed from the most significant bit (the leftmost pixel).
//
// Files come from users: every header field is checked against the file's size before anything is read
// or allocated.

#include <stdint.h>

enum GfxColorFormat : uint8_t { // values equal the colour-format byte of the ".bin" file header
    GfxColorFormatUnknown = 0x00,
    GfxColorFormatL8 = 0x06,                    // one luminance byte
    GfxColorFormatI1 = 0x07,                    // 1 bit a pixel, index into a 2-entry palette
    GfxColorFormatI2 = 0x08,                    // 2 bits a pixel, 4-entry palette
    GfxColorFormatI4 = 0x09,                    // 4 bits a pixel, 16-entry palette
    GfxColorFormatI8 = 0x0A,                    // one byte a pixel, 256-entry palette
    GfxColorFormatA1 = 0x0B,                    // 1 bit of alpha a pixel (0 or 255)
    GfxColorFormatA2 = 0x0C,                    // 2 bits of alpha (0, 85, 170, 255)
    GfxColorFormatA4 = 0x0D,                    // 4 bits of alpha (steps of 17)
    GfxColorFormatA8 = 0x0E,                    // one alpha byte
    GfxColorFormatRgb888 = 0x0F,                // bytes B, G, R
    GfxColorFormatArgb8888 = 0x10,              // bytes B, G, R, A (straight alpha)
    GfxColorFormatXrgb8888 = 0x11,              // bytes B, G, R, X (X ignored, opaque)
    GfxColorFormatRgb565 = 0x12,                // little-endian u16: R in bits 15-11, G 10-5, B 4-0
    GfxColorFormatArgb8565 = 0x13,              // an RGB565 u16, then an alpha byte
    GfxColorFormatRgb565A8 = 0x14,              // RGB565 rows, then an alpha plane (see above)
    GfxColorFormatAl88 = 0x15,                  // bytes luminance, alpha
    GfxColorFormatArgb8888Premultiplied = 0x1A, // bytes B, G, R, A with B, G, R multiplied by A / 255
};

struct GfxImageDsc {
    GfxColorFormat cf;
    uint16_t w, h;
    uint32_t stride; // bytes per row of pixel data (RGB565A8: of the colour rows)
    const uint8_t* data;
    uint32_t data_size; // bytes at data: the palette (indexed formats), the rows (and the alpha plane)
};

struct GfxPixel { // straight (not premultiplied) alpha
    uint8_t b, g, r, a;
};

// The pixel at (x, y) as straight-alpha BGRA; x < w, y < h and a data block large enough for the
// descriptor (w, h, stride, palette, alpha plane) are the caller's duty (checked, fatal otherwise).
//   L8: grey, opaque. I1..I8: the palette entry. A1..A8: white with the alpha widened to 0..255 (the
//   drawer's recolour gives it its colour). RGB888 / XRGB8888 / RGB565: opaque (565 channels widened by
//   repeating their top bits). ARGB8565 / RGB565A8: the 565 colour with its alpha. AL88: grey with its
//   alpha. ARGB8888: as stored. ARGB8888 premultiplied: channels divided back by alpha (rounded, at most
//   255); alpha 0 gives 0, 0, 0, 0.
GfxPixel gfx_image_dsc_get_pixel(const GfxImageDsc* dsc, uint32_t x, uint32_t y);

// Bits per pixel of a format (RGB565A8: of the colour rows); 0 for unknown formats.
uint32_t gfx_color_format_bpp(GfxColorFormat cf);

// Bytes of palette in front of the rows: 4 × 2^bpp for the indexed formats, 0 otherwise.
uint32_t gfx_color_format_palette_size(GfxColorFormat cf);

// Smallest stride of a row of w pixels: ceil(w * bpp / 8).
uint32_t gfx_color_format_min_stride(GfxColorFormat cf, uint32_t w);

// Bytes of pixel data a w × h image with this stride has in a ".bin" file: palette + stride * h, plus
// (stride / 2) * h for the alpha plane of RGB565A8. 64-bit, so no header can make it wrap.
uint64_t gfx_color_format_data_size(GfxColorFormat cf, uint32_t h, uint32_t stride);

// Whether the descriptor is usable: a known format, w and h not 0, the stride at least a row, and data_size
// covering the palette, every row and the alpha plane (the last row of each may stop after its last pixel).
bool gfx_image_dsc_is_valid(const GfxImageDsc* dsc);

// Largest width and height a ".bin" file may declare.
#define GFX_BIN_MAX_DIMENSION 4096u
#define GFX_BIN_HEADER_SIZE 12u
#define GFX_BIN_MAGIC 0x19u
// Flags of the ".bin" header that change how the data is read.
#define GFX_BIN_FLAG_PREMULTIPLIED 0x0001u
#define GFX_BIN_FLAG_COMPRESSED 0x0008u

struct GfxBinHeader {
    GfxColorFormat cf;
    uint16_t flags, w, h, stride;
};

// Checks a ".bin" header against the size of its file, in 64-bit arithmetic: magic, a known colour format,
// no compression, premultiplied alpha only with ARGB8888 (formats without alpha ignore the flag), w and h
// not 0 and at most GFX_BIN_MAX_DIMENSION, stride at least the minimal row size, and
// 12 + gfx_color_format_data_size at most file_size. True and *out filled, or false and *reason set to a
// constant text naming the first failed check (out is then untouched). reason may be null.
bool gfx_bin_header_parse(const uint8_t header[12], uint64_t file_size, GfxBinHeader* out,
                          const char** reason);

// Loads a whole ".bin" through the library's file system (graphics/fs.h) into one heap block (kivo_malloc)
// that the caller frees with kivo_free; dsc->data points into it. ARGB8888 data flagged premultiplied is
// described as GfxColorFormatArgb8888Premultiplied. False on any failure (missing file, invalid header, a
// short read, not enough free heap for the data), logged as a warning with the reason; then nothing is
// allocated and *dsc and *block are untouched. Not from interrupts.
bool gfx_bin_load(const char* path, GfxImageDsc* dsc, void** block);

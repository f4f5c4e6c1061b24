// SPDX-License-Identifier: Apache-2.0
#include "placeholder_image.h"

namespace {

// Palette (B, G, R, A): index 0 transparent, index 1 opaque magenta; then 9 rows of 2 bytes, MSB first.
constexpr uint8_t kData[] = {
    0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, // palette
    0xFF, 0x80,                                     // #########
    0x80, 0x80,                                     // #.......#
    0xA2, 0x80,                                     // #.#...#.#
    0x94, 0x80,                                     // #..#.#..#
    0x88, 0x80,                                     // #...#...#
    0x94, 0x80,                                     // #..#.#..#
    0xA2, 0x80,                                     // #.#...#.#
    0x80, 0x80,                                     // #.......#
    0xFF, 0x80,                                     // #########
};

} // namespace

const GfxImageDsc placeholder_image_dsc = {
    .cf = GfxColorFormatI1,
    .w = 9,
    .h = 9,
    .stride = 2,
    .data = kData,
    .data_size = sizeof(kData),
};

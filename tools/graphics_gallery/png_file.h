// SPDX-License-Identifier: Apache-2.0
#pragma once

// PNG files of display frames for people to look at: every display pixel becomes a block of kScale × kScale
// screen pixels with a one-pixel grid line on its top and left edge (and one closing line at the right and
// the bottom), so single pixels can be counted.

#include <cstdint>
#include <string>

namespace gallery {

inline constexpr uint32_t kScale = 8;

enum class FrameFormat { Rgb888, L8 }; // Rgb888: bytes B, G, R; L8: one luminance byte

struct Frame {
    FrameFormat format;
    uint32_t width, height;
    const uint8_t* data; // row-major, no padding
};

// Writes the frame scaled up with the grid; false (with a message on stderr) when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame);

// Reads a PNG back with libpng, checking every chunk; width and height receive its size.
bool read_png_size(const std::string& path, uint32_t* width, uint32_t* height);

} // namespace gallery

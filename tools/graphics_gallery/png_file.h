// SPDX-License-Identifier: Apache-2.0
#pragma once

// PNG files of display frames: review pictures for people (every display pixel a block of kScale × kScale
// screen pixels with a one-pixel grid line on its top and left edge, and one closing line at the right and
// the bottom, so single pixels can be counted), exact 1:1 reference pictures for the gallery's check, and
// the picture of a difference.

#include <cstdint>
#include <string>
#include <vector>

namespace gallery {

inline constexpr uint32_t kScale = 8;

enum class FrameFormat { Rgb888, L8 }; // Rgb888: bytes B, G, R; L8: one luminance byte

struct Frame {
    FrameFormat format;
    uint32_t width, height;
    const uint8_t* data; // row-major, no padding
};

inline uint32_t frame_bytes(const Frame& frame) {
    return frame.width * frame.height * (frame.format == FrameFormat::Rgb888 ? 3u : 1u);
}

// Writes the frame scaled up with the grid; false (with a message on stderr) when the file cannot be written.
bool write_png(const std::string& path, const Frame& frame);

// Writes the frame pixel for pixel: 8-bit RGB for Rgb888, 8-bit grey for L8.
bool write_reference_png(const std::string& path, const Frame& frame);

// Reads a reference picture written by write_reference_png; it must have the frame's format and size.
// False with the reason in *error otherwise. pixels gets the frame's bytes (B, G, R or grey).
bool read_reference_png(const std::string& path, FrameFormat format, uint32_t width, uint32_t height,
                        std::vector<uint8_t>* pixels, std::string* error);

// Three review pictures side by side: what the reference holds, what was drawn, and the pixels that differ
// (red; the others a dim grey of what was drawn).
bool write_diff_png(const std::string& path, const Frame& expected, const Frame& actual);

} // namespace gallery

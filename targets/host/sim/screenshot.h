// SPDX-License-Identifier: Apache-2.0
#pragma once

// Screenshots of the two panel pictures as PNG files, for people and for the README:
//
//   front: each LED a round dot kLedDotDiameter pixels across, kLedPitch pixels apart, on black (720 × 160
//          RGB); an LED that is off shows its dark body (panel_look.h)
//   back:  every pixel a kBackShotScale × kBackShotScale block of its grey level (640 × 320 grey)

#include "panel_view.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

inline constexpr int kLedPitch = 10;
inline constexpr int kLedDotDiameter = 8;
inline constexpr int kBackShotScale = 4;

struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 0;            // 3: R, G, B; 1: grey
    std::vector<uint8_t> pixels; // row-major, no padding
};

PngImage front_shot(const host::FrontPicture& picture);
PngImage back_shot(const host::BackPicture& picture);

// Writes the image through libpng; the file appears under its name only once it is complete. False with a
// reason in `error` when it cannot be written.
bool write_png(const std::filesystem::path& path, const PngImage& image, std::string* error);

struct ShotFiles {
    std::filesystem::path front;
    std::filesystem::path back;
};

// Writes front-N.png and back-N.png of the pictures into `folder` (made when missing), N one more than the
// highest N of either name already there, so every earlier shot is kept. False with a reason in `error`.
// Any thread may call it; shots taken at the same time get different numbers.
bool save_screenshot(const std::filesystem::path& folder, const host::FrontPicture& front,
                     const host::BackPicture& back, ShotFiles* files, std::string* error);

} // namespace sim

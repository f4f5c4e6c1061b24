// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reads a PNG file back with libpng, in the colour type it was written in (grey or RGB), checking the
// compressed data and every chunk on the way.

#include "screenshot.h"

#include <png.h>

#include <optional>
#include <string>

namespace sim::testing {

inline std::optional<PngImage> decode_png(const std::string& path, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        *error = png.message;
        return std::nullopt;
    }
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    PngImage image{static_cast<int>(png.width), static_cast<int>(png.height), colour ? 3 : 1, {}};
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        *error = png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

} // namespace sim::testing

// SPDX-License-Identifier: Apache-2.0
// png_info FILE [COLUMNS]: decodes a screenshot and prints "WIDTH HEIGHT CHANNELS lit|dark": lit when some
// pixel (of the first COLUMNS columns, when given) is brighter than a panel that shows nothing (black, and
// the bodies of unlit LEDs). Status 1 when the file does not decode.
// png_info --differ FILE1 FILE2: prints how many pixels of two shots of one size differ (status 1 when
// either does not decode or their sizes differ).

#include "panel_look.h"
#include "png_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int differ(const char* first_path, const char* second_path) {
    std::string error;
    const auto first = sim::testing::decode_png(first_path, &error);
    if (!first) {
        std::fprintf(stderr, "png_info: %s: %s\n", first_path, error.c_str());
        return 1;
    }
    const auto second = sim::testing::decode_png(second_path, &error);
    if (!second) {
        std::fprintf(stderr, "png_info: %s: %s\n", second_path, error.c_str());
        return 1;
    }
    if (first->width != second->width || first->height != second->height ||
        first->channels != second->channels) {
        std::fprintf(stderr, "png_info: %s and %s differ in size\n", first_path, second_path);
        return 1;
    }
    size_t count = 0;
    for (size_t i = 0; i < first->pixels.size(); i += first->channels) {
        count += std::equal(first->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                            first->pixels.begin() + static_cast<std::ptrdiff_t>(i + first->channels),
                            second->pixels.begin() + static_cast<std::ptrdiff_t>(i))
                     ? 0
                     : 1;
    }
    std::printf("%zu\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--differ") {
        return differ(argv[2], argv[3]);
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: png_info FILE [COLUMNS] | png_info --differ FILE1 FILE2\n");
        return 2;
    }
    std::string error;
    const auto image = sim::testing::decode_png(argv[1], &error);
    if (!image) {
        std::fprintf(stderr, "png_info: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const int columns = argc == 3 ? std::min(std::atoi(argv[2]), image->width) : image->width;
    const size_t row_bytes = static_cast<size_t>(image->width) * image->channels;
    const size_t counted = static_cast<size_t>(columns > 0 ? columns : 0) * image->channels;
    uint8_t brightest = 0;
    for (size_t row = 0; row + row_bytes <= image->pixels.size(); row += row_bytes) {
        for (size_t i = row; i < row + counted; ++i) {
            brightest = std::max(brightest, image->pixels[i]);
        }
    }
    std::printf("%d %d %d %s\n", image->width, image->height, image->channels,
                brightest > sim::kUnlitLedLevel ? "lit" : "dark");
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// png_info FILE [COLUMNS]: decodes a screenshot and prints "WIDTH HEIGHT CHANNELS lit|dark": lit when some
// pixel (of the first COLUMNS columns, when given) is brighter than a panel that shows nothing (black, and
// the bodies of unlit LEDs). Status 1 when the file does not decode.

#include "panel_look.h"
#include "png_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: png_info FILE [COLUMNS]\n");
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

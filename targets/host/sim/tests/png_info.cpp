// SPDX-License-Identifier: Apache-2.0
// png_info FILE: decodes a screenshot and prints "WIDTH HEIGHT CHANNELS lit|dark": lit when some pixel is
// brighter than a panel that shows nothing (black, and the bodies of unlit LEDs). Status 1 when the file
// does not decode.

#include "panel_look.h"
#include "png_decode.h"

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_info FILE\n");
        return 2;
    }
    std::string error;
    const auto image = sim::testing::decode_png(argv[1], &error);
    if (!image) {
        std::fprintf(stderr, "png_info: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const uint8_t brightest =
        image->pixels.empty() ? 0 : *std::max_element(image->pixels.begin(), image->pixels.end());
    std::printf("%d %d %d %s\n", image->width, image->height, image->channels,
                brightest > sim::kUnlitLedLevel ? "lit" : "dark");
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include "screenshot.h"

#include "panel_look.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace sim {

namespace {

using host::kBackPanelHeight;
using host::kBackPanelWidth;
using host::kFrontPanelHeight;
using host::kFrontPanelWidth;

// Each pixel is tested at a 4 × 4 grid of points, so a mask entry runs from 0 (no point inside the
// dot) to 16 (every point inside).
constexpr int kSubsamples = 4; // per pixel and axis, for the dot's edge

// How much of each pixel of one LED's square the round dot covers, in 1/(kSubsamples²).
using DotMask = std::array<std::array<uint8_t, kLedPitch>, kLedPitch>;

// Counts, for each pixel of one LED's square, the subsample points within the dot's radius of the
// square's centre. With pitch 10 and diameter 8 the centre is 5 and the radius 4, so pixel (5,5)
// scores 16 and corner pixel (0,0), whose points lie about 6.9 from the centre, scores 0.
DotMask make_dot_mask() {
    DotMask mask{};
    const double centre = kLedPitch / 2.0;
    const double radius = kLedDotDiameter / 2.0;
    for (int y = 0; y < kLedPitch; ++y) {
        for (int x = 0; x < kLedPitch; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    const double dx = x + (sx + 0.5) / kSubsamples - centre;
                    const double dy = y + (sy + 0.5) / kSubsamples - centre;
                    covered += dx * dx + dy * dy <= radius * radius ? 1 : 0;
                }
            }
            mask[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<uint8_t>(covered);
        }
    }
    return mask;
}

// Scales a colour level by the covered fraction, rounding to nearest. Level 255 with 8 of 16
// covered gives (2040 + 8) / 16 = 128; full cover keeps 255 and no cover gives 0.
uint8_t cover(uint8_t level, uint8_t covered) {
    constexpr int kFull = kSubsamples * kSubsamples;
    return static_cast<uint8_t>((level * covered + kFull / 2) / kFull);
}

// The highest N of front-N.png or back-N.png in the folder; 0 when there is none.
int highest_shot(const std::filesystem::path& folder) {
    // Starting at 0 makes the first shot in an empty or unreadable folder number 1.
    int highest = 0;
    std::error_code error;
    // With the error_code overload, a folder that cannot be listed gives an empty range instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        for (const std::string_view prefix : {"front-", "back-"}) {
            // The name needs at least one character between the prefix and ".png", so "front-.png"
            // is skipped.
            if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - 4, 4, ".png") != 0) {
                continue;
            }
            const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            // At most nine digits keeps atoi within int; signs and letters are rejected, while
            // leading zeros pass ("back-007.png" counts as 7).
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            // Both prefixes feed one maximum, so the front and back files of a shot share a
            // number.
            highest = std::max(highest, std::atoi(digits.c_str()));
        }
    }
    return highest;
}

} // namespace

PngImage front_shot(const host::FrontPicture& picture) {
    // Built once, on the first call, by a static local.
    static const DotMask mask = make_dot_mask();
    PngImage image{kFrontPanelWidth * kLedPitch, kFrontPanelHeight * kLedPitch, 3, {}};
    image.pixels.resize(static_cast<size_t>(image.width * image.height * 3));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pixel (23, 15) falls in LED row 1, column 2, and takes mask entry [5][3]. The
            // picture holds three bytes per LED.
            const int led = (y / kLedPitch) * kFrontPanelWidth + x / kLedPitch;
            const Rgb look = led_look(&picture[static_cast<size_t>(led) * 3]);
            const uint8_t covered =
                mask[static_cast<size_t>(y % kLedPitch)][static_cast<size_t>(x % kLedPitch)];
            uint8_t* out = &image.pixels[static_cast<size_t>(y * image.width + x) * 3];
            out[0] = cover(look.r, covered);
            out[1] = cover(look.g, covered);
            out[2] = cover(look.b, covered);
        }
    }
    return image;
}

PngImage back_shot(const host::BackPicture& picture) {
    PngImage image{kBackPanelWidth * kBackShotScale, kBackPanelHeight * kBackShotScale, 1, {}};
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Nearest-neighbour enlargement: with scale 4, output (7, 5) copies source pixel (1,
            // 1).
            image.pixels[static_cast<size_t>(y * image.width + x)] =
                picture[static_cast<size_t>((y / kBackShotScale) * kBackPanelWidth + x / kBackShotScale)];
        }
    }
    return image;
}

bool write_png(const std::filesystem::path& path, const PngImage& image, std::string* error) {
    // The exact size check keeps a short buffer from reaching libpng.
    if (image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3) ||
        image.pixels.size() != static_cast<size_t>(image.width * image.height * image.channels)) {
        *error = "bad image";
        return false;
    }
    // Written under a temporary name and renamed, so a reader never sees half a file.
    const std::filesystem::path part = path.string() + ".part";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Stride 0 lets libpng derive the row length from width and format, which matches the unpadded
    // rows.
    if (png_image_write_to_file(&png, part.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
        *error = part.string() + ": " + png.message;
        png_image_free(&png);
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return false;
    }
    std::error_code rename_error;
    // The final name only ever refers to a complete file.
    std::filesystem::rename(part, path, rename_error);
    if (rename_error) {
        *error = path.string() + ": " + rename_error.message();
        // The remove reuses rename_error; its outcome is ignored because the message is already in
        // `error`.
        std::filesystem::remove(part, rename_error);
        return false;
    }
    return true;
}

bool save_screenshot(const std::filesystem::path& folder, const host::FrontPicture& front,
                     const host::BackPicture& back, ShotFiles* files, std::string* error) {
    static std::mutex mutex;
    // The lock spans both the numbering scan and the writes, so a second caller scans only after
    // the first caller's files exist.
    std::lock_guard lock(mutex);
    std::error_code folder_error;
    std::filesystem::create_directories(folder, folder_error);
    if (folder_error) {
        *error = folder.string() + ": " + folder_error.message();
        return false;
    }
    const int number = highest_shot(folder) + 1;
    files->front = folder / ("front-" + std::to_string(number) + ".png");
    files->back = folder / ("back-" + std::to_string(number) + ".png");
    // The && skips the back file when the front one fails. If the back fails, a front file may
    // remain without its partner, and `files` names both either way.
    return write_png(files->front, front_shot(front), error) &&
           write_png(files->back, back_shot(back), error);
}

} // namespace sim

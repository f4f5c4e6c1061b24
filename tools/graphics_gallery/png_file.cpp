// SPDX-License-Identifier: Apache-2.0
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace gallery {
namespace {

constexpr uint8_t kGrid[3] = {0x30, 0x30, 0x38};

struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file) {
            std::fclose(file);
        }
    }
};

} // namespace

bool write_png(const std::string& path, const Frame& frame) {
    const uint32_t out_w = frame.width * kScale + 1;
    const uint32_t out_h = frame.height * kScale + 1;
    std::vector<uint8_t> rows(static_cast<size_t>(out_w) * out_h * 3);
    for (uint32_t y = 0; y < out_h; y++) {
        for (uint32_t x = 0; x < out_w; x++) {
            uint8_t* out = &rows[(static_cast<size_t>(y) * out_w + x) * 3];
            if (x % kScale == 0 || y % kScale == 0) {
                out[0] = kGrid[0];
                out[1] = kGrid[1];
                out[2] = kGrid[2];
                continue;
            }
            const size_t index = static_cast<size_t>(y / kScale) * frame.width + x / kScale;
            if (frame.format == FrameFormat::Rgb888) {
                const uint8_t* in = frame.data + index * 3;
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = out[1] = out[2] = frame.data[index];
            }
        }
    }

    FileCloser file{std::fopen(path.c_str(), "wb")};
    if (!file.file) {
        std::perror(path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "%s: libpng failed\n", path.c_str());
        return false;
    }
    png_init_io(png, file.file);
    png_set_IHDR(png, info, out_w, out_h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < out_h; y++) {
        png_write_row(png, &rows[static_cast<size_t>(y) * out_w * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_png_size(const std::string& path, uint32_t* width, uint32_t* height) {
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.file) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Reading every row makes libpng check the compressed data and each chunk's CRC.
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < *height; y++) {
        png_read_row(png, row.data(), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace gallery

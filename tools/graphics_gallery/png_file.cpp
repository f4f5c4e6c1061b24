// SPDX-License-Identifier: Apache-2.0
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace gallery {
namespace {

// Colour of the grid lines in every scaled-up panel, stored as R, G, B because draw_panel copies
// it straight into the RGB canvas.
constexpr uint8_t kGrid[3] = {0x30, 0x30, 0x38};
// Background of write_diff_png's canvas; it shows only in the kPanelGap columns between the three
// panels, since the panels cover everything else.
constexpr uint8_t kBetweenPanels[3] = {0x10, 0x10, 0x60};
constexpr uint32_t kPanelGap = 16;

// Closes the file on every return of the writer and the reader, including the return taken after
// libpng jumps back to setjmp, so neither of them calls fclose itself.
struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file) {
            std::fclose(file);
        }
    }
};

// The pixel as R, G, B.
void rgb_of(const Frame& frame, uint32_t x, uint32_t y, uint8_t out[3]) {
    // This index counts pixels, not bytes; Rgb888 multiplies it by 3 below. Nothing here checks
    // that x and y lie inside the frame.
    const size_t index = static_cast<size_t>(y) * frame.width + x;
    if (frame.format == FrameFormat::Rgb888) {
        const uint8_t* in = frame.data + index * 3;
        // Rgb888 holds B, G, R, so the bytes are swapped into R, G, B; an L8 byte is copied into
        // all three channels below.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    } else {
        out[0] = out[1] = out[2] = frame.data[index];
    }
}

// Both frames are read at the same coordinates, so expected must be at least as large as actual.
bool same_pixel(const Frame& a, const Frame& b, uint32_t x, uint32_t y) {
    uint8_t pa[3];
    uint8_t pb[3];
    rgb_of(a, x, y, pa);
    rgb_of(b, x, y, pb);
    return pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2];
}

// Draws the frame scaled up with its grid into an RGB canvas `canvas_w` wide, from column x0 on.
template <typename PixelFn>
void draw_panel(std::vector<uint8_t>& canvas, uint32_t canvas_w, uint32_t x0, const Frame& frame,
                PixelFn pixel) {
    // There is one grid line before every display pixel, plus a closing one: a frame 10 pixels
    // wide gives 10 × 8 + 1 = 81 columns.
    const uint32_t w = frame.width * kScale + 1;
    const uint32_t h = frame.height * kScale + 1;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* out = &canvas[(static_cast<size_t>(y) * canvas_w + x0 + x) * 3];
            // Columns and rows 0, 8, 16, … are grid lines. Any other x falls in the block of
            // display pixel x / kScale, so x = 9 and x = 15 both read pixel 1.
            if (x % kScale == 0 || y % kScale == 0) {
                out[0] = kGrid[0];
                out[1] = kGrid[1];
                out[2] = kGrid[2];
            } else {
                pixel(x / kScale, y / kScale, out);
            }
        }
    }
}

bool write_rgb_or_grey(const std::string& path, uint32_t width, uint32_t height, bool grey,
                       const std::vector<uint8_t>& rows) {
    FileCloser file{std::fopen(path.c_str(), "wb")};
    if (!file.file) {
        std::perror(path.c_str());
        return false;
    }
    // If png_create_write_struct fails, info stays null as well, so one check covers both
    // allocations.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here. The structs are freed, and the FileCloser still
    // closes the file when the function returns.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "%s: libpng failed\n", path.c_str());
        return false;
    }
    png_init_io(png, file.file);
    png_set_IHDR(png, info, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // rows must hold height × row_bytes bytes: an RGB picture 81 pixels wide needs 243 bytes per
    // row.
    const size_t row_bytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    for (uint32_t y = 0; y < height; y++) {
        png_write_row(png, &rows[y * row_bytes]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png(const std::string& path, const Frame& frame) {
    const uint32_t out_w = frame.width * kScale + 1;
    const uint32_t out_h = frame.height * kScale + 1;
    std::vector<uint8_t> rows(static_cast<size_t>(out_w) * out_h * 3);
    draw_panel(rows, out_w, 0, frame,
               [&](uint32_t x, uint32_t y, uint8_t* out) { rgb_of(frame, x, y, out); });
    return write_rgb_or_grey(path, out_w, out_h, false, rows);
}

bool write_reference_png(const std::string& path, const Frame& frame) {
    std::vector<uint8_t> rows;
    // frame_bytes is the exact size of both layouts: one byte per pixel for L8 and three for
    // Rgb888.
    rows.reserve(frame_bytes(frame));
    for (uint32_t y = 0; y < frame.height; y++) {
        for (uint32_t x = 0; x < frame.width; x++) {
            uint8_t rgb[3];
            rgb_of(frame, x, y, rgb);
            if (frame.format == FrameFormat::L8) {
                rows.push_back(rgb[0]);
            } else {
                rows.insert(rows.end(), rgb, rgb + 3);
            }
        }
    }
    return write_rgb_or_grey(path, frame.width, frame.height, frame.format == FrameFormat::L8, rows);
}

bool read_reference_png(const std::string& path, FrameFormat format, uint32_t width, uint32_t height,
                        std::vector<uint8_t>* pixels, std::string* error) {
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.file) {
        *error = "cannot open it";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "libpng failed";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG file";
        return false;
    }
    png_init_io(png, file.file);
    png_read_info(png, info);
    const bool grey = format == FrameFormat::L8;
    const int want_type = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    // Size, bit depth and colour type are all checked before any row is read, so png_read_row
    // always fills exactly row_bytes.
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height ||
        png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != want_type) {
        *error = "it is not an 8-bit " + std::string(grey ? "grey" : "RGB") + " picture of " +
                 std::to_string(width) + " x " + std::to_string(height);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const size_t row_bytes = static_cast<size_t>(width) * (grey ? 1 : 3);
    std::vector<uint8_t> row(row_bytes);
    // pixels is cleared only after the header matches. A libpng error while rows are being read
    // jumps to the setjmp branch and can leave pixels partly filled.
    pixels->clear();
    for (uint32_t y = 0; y < height; y++) {
        png_read_row(png, row.data(), nullptr);
        for (uint32_t x = 0; x < width; x++) {
            if (grey) {
                pixels->push_back(row[x]);
            } else {
                // Back into the frame's byte order: B, G, R.
                pixels->insert(pixels->end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool write_diff_png(const std::string& path, const Frame& expected, const Frame& actual) {
    // All three panels use actual's size. For a frame 10 pixels wide, panel_w is 81 and out_w is
    // 81 × 3 + 16 × 2 = 275.
    const uint32_t panel_w = actual.width * kScale + 1;
    const uint32_t out_w = panel_w * 3 + kPanelGap * 2;
    const uint32_t out_h = actual.height * kScale + 1;
    std::vector<uint8_t> rows(static_cast<size_t>(out_w) * out_h * 3);
    // The canvas is filled first so the two gaps keep this colour; each panel then overwrites its
    // own columns.
    for (size_t i = 0; i < rows.size(); i += 3) {
        rows[i] = kBetweenPanels[0];
        rows[i + 1] = kBetweenPanels[1];
        rows[i + 2] = kBetweenPanels[2];
    }
    draw_panel(rows, out_w, 0, expected,
               [&](uint32_t x, uint32_t y, uint8_t* out) { rgb_of(expected, x, y, out); });
    // The panels start at columns 0, panel_w + 16 and 2 × (panel_w + 16), which is 0, 97 and 194
    // when panel_w is 81.
    draw_panel(rows, out_w, panel_w + kPanelGap, actual,
               [&](uint32_t x, uint32_t y, uint8_t* out) { rgb_of(actual, x, y, out); });
    draw_panel(rows, out_w, (panel_w + kPanelGap) * 2, actual, [&](uint32_t x, uint32_t y, uint8_t* out) {
        if (!same_pixel(expected, actual, x, y)) {
            out[0] = 0xFF;
            out[1] = 0x20;
            out[2] = 0x20;
            return;
        }
        uint8_t rgb[3];
        rgb_of(actual, x, y, rgb);
        // Dividing the sum by 12 gives the channel mean divided by 4. White gives 765 / 12 = 63,
        // so matching pixels stay dark next to the red ones.
        const uint8_t dim = static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 12);
        out[0] = out[1] = out[2] = dim;
    });
    return write_rgb_or_grey(path, out_w, out_h, false, rows);
}

} // namespace gallery

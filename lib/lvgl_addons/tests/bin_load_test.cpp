// SPDX-License-Identifier: Apache-2.0
// Loading ".bin" still images from the card through the graphics file system.
#include "graphics/fs.h"
#include "graphics/image_dsc.h"

#include "core/memmgr.h"
#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Builds a .bin image as a 12-byte header followed by the pixel bytes exactly as given. Each
// 16-bit field is stored little-endian, so a width of 2048 becomes the bytes 0x00, 0x08.
std::string bin_file(uint8_t cf, uint16_t flags, uint16_t w, uint16_t h, uint16_t stride,
                     const std::string& data) {
    // Header byte offsets: 0 is a fixed leading byte, 1 the colour format, 2–3 the flags, 4–5 the
    // width, 6–7 the height, 8–9 the stride, and 10–11 are zero.
    std::string bytes = {0x19,
                         static_cast<char>(cf),
                         static_cast<char>(flags),
                         static_cast<char>(flags >> 8),
                         static_cast<char>(w),
                         static_cast<char>(w >> 8),
                         static_cast<char>(h),
                         static_cast<char>(h >> 8),
                         static_cast<char>(stride),
                         static_cast<char>(stride >> 8),
                         0,
                         0};
    return bytes + data;
}

// 2 x 2 RGB888 with 2 bytes of padding per row.
const std::string kRgbData =
    std::string("\x01\x02\x03\x04\x05\x06\xEE\xEE\x07\x08\x09\x0A\x0B\x0C\xEE\xEE", 16);

// Writes the test images into the host card directory before the device starts. The loader later
// reaches them as /ext/apps_assets/test/images/…, with one file for each accepted or refused case.
storage_test::StorageOptions with_images() {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) {
        const std::string dir = state_dir + "/card/ext/apps_assets/test/images/";
        // A well-formed file: stride 8 is 2 pixels × 3 bytes plus 2 padding bytes, and 2 rows × 8
        // = 16 data bytes match kRgbData.
        storage_test::write_host_file(dir + "rgb_2x2.bin", bin_file(0x0F, 0, 2, 2, 8, kRgbData));
        // Same header, but only 15 of the 16 data bytes it promises.
        storage_test::write_host_file(dir + "short_2x2.bin",
                                      bin_file(0x0F, 0, 2, 2, 8, kRgbData.substr(0, 15)));
        // Flag bit 0 marks premultiplied alpha. The 4 bytes are one pixel in the order blue,
        // green, red, alpha.
        storage_test::write_host_file(dir + "premul_1x1.bin",
                                      bin_file(0x10, 0x0001, 1, 1, 4, std::string("\x20\x40\x00\x80", 4)));
        // A full header is 12 bytes, so keeping 7 cuts the file inside the height field.
        storage_test::write_host_file(dir + "header_only.bin", bin_file(0x0F, 0, 2, 2, 8, "").substr(0, 7));
        // A user's I4 icon: 16 palette entries, index 1 opaque orange, 2 half-transparent blue.
        std::string palette(64, '\0');
        // Palette entries are 4 bytes each in blue, green, red, alpha order, so entry 1 sits at
        // bytes 4–7 and entry 2 at bytes 8–11. Every other entry stays zero, which means fully
        // transparent.
        palette.replace(4, 4, std::string("\x00\x80\xFF\xFF", 4));
        palette.replace(8, 4, std::string("\xFF\x00\x00\x80", 4));
        // Stride 2 holds 3 four-bit indexes rounded up to whole bytes. The bytes 0x12 0x00 give
        // the indexes 1, 2 and 0, read from the high nibble down.
        storage_test::write_host_file(dir + "icon_3x1.bin",
                                      bin_file(0x09, 0, 3, 1, 2, palette + std::string("\x12\x00", 2)));
        // RGB565A8: a red and a green pixel, then their alpha plane.
        storage_test::write_host_file(dir + "planes_2x1.bin",
                                      bin_file(0x14, 0, 2, 1, 4, std::string("\x00\xF8\xE0\x07\x40\xC0", 6)));
        // Colour format 0x01 is one the loader refuses, as the log check below expects.
        storage_test::write_host_file(dir + "raw_2x1.bin", bin_file(0x01, 0, 2, 1, 2, "ab"));
        // Sets the premultiplied flag on a planar format, which has to be refused.
        storage_test::write_host_file(dir + "premul_planes_2x1.bin",
                                      bin_file(0x14, 0x0001, 2, 1, 4, std::string(6, '\0')));
        // A valid header for a picture larger than the whole heap (a sparse file of 12 MB).
        const std::string huge = dir + "huge_2048x2048.bin";
        // Stride 6144 is 2048 × 3 bytes. The header is valid, so the refusal has to come from the
        // allocation.
        storage_test::write_host_file(huge, bin_file(0x0F, 0, 2048, 2048, 6144, ""));
        // Extends the file to 12 header bytes plus 6144 × 2048 = 12,582,912 data bytes. The size
        // check therefore passes and only memory runs out.
        std::filesystem::resize_file(huge, 12 + 6144ull * 2048);
    };
    return options;
}

TEST(GfxBinLoad, RoundTripThroughTheStorageService) {
    driver_test::run_with_driver(
        [] {
            GfxImageDsc dsc = {};
            void* block = nullptr;
            // On success the caller owns block, which holds the pixel data the descriptor points
            // at, and must release it with kivo_free.
            ASSERT_TRUE(gfx_bin_load("/ext/apps_assets/test/images/rgb_2x2.bin", &dsc, &block));
            EXPECT_EQ(dsc.cf, GfxColorFormatRgb888);
            EXPECT_EQ(dsc.w, 2);
            EXPECT_EQ(dsc.h, 2);
            EXPECT_EQ(dsc.stride, 8u);
            EXPECT_EQ(dsc.data_size, 16u);
            EXPECT_EQ(dsc.data, block);
            // Pixel (1,1) starts at the row offset of 8 plus 3 bytes, so it reads the bytes 0x0A,
            // 0x0B, 0x0C as blue, green and red.
            const GfxPixel pixel = gfx_image_dsc_get_pixel(&dsc, 1, 1);
            EXPECT_EQ(pixel.b, 0x0A);
            EXPECT_EQ(pixel.g, 0x0B);
            EXPECT_EQ(pixel.r, 0x0C);
            kivo_free(block);

            // ARGB8888 flagged premultiplied is described as such and read back straight.
            ASSERT_TRUE(gfx_bin_load("/assets/images/premul_1x1.bin", &dsc, &block));
            EXPECT_EQ(dsc.cf, GfxColorFormatArgb8888Premultiplied);
            // Straight value = premultiplied × 255 / alpha, rounded. For example, 0x20 × 255 / 128
            // = 63.75 rounds to 0x40, and 0x40 gives 127.5, which rounds to 0x80.
            const GfxPixel straight = gfx_image_dsc_get_pixel(&dsc, 0, 0);
            EXPECT_EQ(straight.b, 0x40);
            EXPECT_EQ(straight.g, 0x80);
            EXPECT_EQ(straight.a, 0x80);
            kivo_free(block);
        },
        with_images());
}

TEST(GfxBinLoad, IndexedAndPlanarFormatsFromTheCard) {
    driver_test::run_with_driver(
        [] {
            GfxImageDsc dsc = {};
            void* block = nullptr;
            // The 64-byte palette comes before the 2 index bytes, and data_size counts both.
            ASSERT_TRUE(gfx_bin_load("/ext/apps_assets/test/images/icon_3x1.bin", &dsc, &block));
            EXPECT_EQ(dsc.cf, GfxColorFormatI4);
            EXPECT_EQ(dsc.data_size, 64u + 2u);
            // Pixel 0 has index 1, the opaque orange entry. Pixel 1 uses entry 2, and pixel 2
            // lands on the zeroed entry 0, so it is transparent.
            GfxPixel p = gfx_image_dsc_get_pixel(&dsc, 0, 0);
            EXPECT_EQ(p.r, 0xFF);
            EXPECT_EQ(p.g, 0x80);
            EXPECT_EQ(p.a, 0xFF);
            p = gfx_image_dsc_get_pixel(&dsc, 1, 0);
            EXPECT_EQ(p.b, 0xFF);
            EXPECT_EQ(p.a, 0x80);
            EXPECT_EQ(gfx_image_dsc_get_pixel(&dsc, 2, 0).a, 0);
            kivo_free(block);

            // The colour row (2 pixels × 2 bytes, stride 4) is followed by a 2-byte alpha plane
            // with one byte per pixel, giving 4 + 2 = 6.
            ASSERT_TRUE(gfx_bin_load("/ext/apps_assets/test/images/planes_2x1.bin", &dsc, &block));
            EXPECT_EQ(dsc.cf, GfxColorFormatRgb565A8);
            EXPECT_EQ(dsc.data_size, 6u);
            // Pixel 1 is the little-endian value 0x07E0, which is pure green in RGB565, and takes
            // alpha 0xC0 from the second plane byte.
            p = gfx_image_dsc_get_pixel(&dsc, 1, 0);
            EXPECT_EQ(p.g, 0xFF);
            EXPECT_EQ(p.r, 0);
            EXPECT_EQ(p.a, 0xC0);
            kivo_free(block);
        },
        with_images());
}

// Each refused file must leave the outputs untouched, free anything it allocated along the way,
// and log the reason.
TEST(GfxBinLoad, BadFilesAreRefusedWithoutLeaks) {
    driver_test::run_with_driver(
        [] {
            // Taken inside the driver run, so the heap comparison below covers only the loads.
            const size_t free_before = memmgr_get_free_heap();
            const char* const bad[] = {
                "/ext/apps_assets/test/images/missing.bin",
                "/ext/apps_assets/test/images/short_2x2.bin",
                "/ext/apps_assets/test/images/header_only.bin",
                "/ext/apps_assets/test/images/huge_2048x2048.bin",
                "/ext/apps_assets/test/images/raw_2x1.bin",
                "/ext/apps_assets/test/images/premul_planes_2x1.bin",
            };
            for (const char* path : bad) {
                // Sentinel values (format, width, height, stride, data, size) that a failing load
                // must not overwrite.
                GfxImageDsc dsc = {GfxColorFormatL8, 7, 7, 7, nullptr, 7};
                // block points at a local variable as a marker. It must still point there after a
                // failure, which shows that no allocation was handed out.
                void* block = &dsc;
                EXPECT_FALSE(gfx_bin_load(path, &dsc, &block)) << path;
                EXPECT_EQ(block, &dsc) << path;
                EXPECT_EQ(dsc.w, 7) << path;
            }
            // An equal free heap shows that every failure path released any buffer it had taken,
            // including for the huge file.
            EXPECT_EQ(memmgr_get_free_heap(), free_before);
        },
        with_images());
    // Read after the driver run, so the log holds the messages from all six loads.
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("Cannot open /ext/apps_assets/test/images/missing.bin"), std::string::npos) << log;
    EXPECT_NE(log.find("short_2x2.bin: file shorter than its header promises"), std::string::npos) << log;
    EXPECT_NE(log.find("header_only.bin: file shorter than the header"), std::string::npos) << log;
    EXPECT_NE(log.find("huge_2048x2048.bin: not enough memory"), std::string::npos) << log;
    EXPECT_NE(log.find("raw_2x1.bin: unsupported colour format (colour format 0x01)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("premul_planes_2x1.bin: premultiplied alpha is supported with ARGB8888 only"),
              std::string::npos)
        << log;
}

} // namespace

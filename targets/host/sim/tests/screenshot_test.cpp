// SPDX-License-Identifier: Apache-2.0
#include "screenshot.h"

#include "panel_look.h"
#include "png_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sim {
namespace {

namespace fs = std::filesystem;
using Pixel = std::array<uint8_t, 3>;

// Checks that screenshot code turns the front LED picture and the back grey picture into PNG files
// of the expected size and look, and that saved shots get fresh numbered names. Each test writes
// into its own temporary folder, which SetUp makes and TearDown removes whole. The tests then
// decode what was written with read_back and inspect single pixels, through rgb_at for
// three-channel images or directly for the one-channel back image.
class ScreenshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X's in place, so the array must be writable, and the
        // created folder's name is read back from it.
        char name[] = "/tmp/screenshot_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    PngImage read_back(const fs::path& path) {
        std::string error;
        auto image = testing::decode_png(path.string(), &error);
        EXPECT_TRUE(image.has_value()) << path << ": " << error;
        // A decode failure is recorded but not fatal; the empty image returned then fails the
        // caller's size checks.
        return image.value_or(PngImage{});
    }

    fs::path m_dir;
};

Pixel rgb_at(const PngImage& image, int x, int y) {
    // Pixels are stored row by row, three bytes each: for (5, 1) in a 720-wide image the red byte
    // is at (1 * 720 + 5) * 3 = 2175. at() turns an out-of-range read into a reported test
    // failure.
    const uint8_t* p = &image.pixels.at(static_cast<size_t>(y * image.width + x) * 3);
    return {p[0], p[1], p[2]};
}

TEST_F(ScreenshotTest, FrontShowsEachLedAsARoundDotOnBlack) {
    host::FrontPicture picture{};
    auto set_led = [&](int x, int y, Pixel rgb) {
        // The picture uses the same row-major three-byte layout, one entry per LED, with
        // kFrontPanelWidth LEDs to a row.
        std::copy(rgb.begin(), rgb.end(), &picture[static_cast<size_t>(y * host::kFrontPanelWidth + x) * 3]);
    };
    set_led(0, 0, {255, 0, 0});
    set_led(71, 15, {10, 20, 30});
    std::string error;
    ASSERT_TRUE(write_png(m_dir / "front.png", front_shot(picture), &error)) << error;

    const PngImage image = read_back(m_dir / "front.png");
    // Each LED becomes a 10 × 10 square, so the last LED, (71, 15), ends exactly at the image's
    // 720 × 160 edge.
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 160);
    ASSERT_EQ(image.channels, 3);
    const Pixel red{255, 0, 0};
    const Pixel black{0, 0, 0};
    // The dot fills the middle of the LED's 10 × 10 square; the square's corners stay black.
    EXPECT_EQ(rgb_at(image, 4, 4), red);
    EXPECT_EQ(rgb_at(image, 5, 5), red);
    for (const auto& [x, y] : {std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}}) {
        EXPECT_EQ(rgb_at(image, x, y), black) << x << "," << y;
    }
    // Round, not square: as far out along the diagonal as at the middle of an edge, the edge is lit and
    // the diagonal dark.
    EXPECT_GT(rgb_at(image, 5, 1)[0], 128);
    EXPECT_GT(rgb_at(image, 1, 5)[0], 128);
    EXPECT_EQ(rgb_at(image, 1, 1), black);
    EXPECT_EQ(rgb_at(image, 8, 8), black);
    // Left-right and top-bottom symmetric.
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(rgb_at(image, i, j), rgb_at(image, 9 - i, j)) << i << "," << j;
            EXPECT_EQ(rgb_at(image, i, j), rgb_at(image, i, 9 - j)) << i << "," << j;
        }
    }
    // A gap of black between neighbouring dots; an unlit LED shows its dark body; the last LED its colour.
    EXPECT_EQ(rgb_at(image, 10, 5), black);
    // (15, 5) is the centre of LED (1, 0), which was left all zero.
    EXPECT_EQ(rgb_at(image, 15, 5), (Pixel{kUnlitLedLevel, kUnlitLedLevel, kUnlitLedLevel}));
    // LED (71, 15) covers x 710–719 and y 150–159; (715, 155) is its lit middle and (719, 159) its
    // dark corner.
    EXPECT_EQ(rgb_at(image, 715, 155), (Pixel{10, 20, 30}));
    EXPECT_EQ(rgb_at(image, 719, 159), black);
}

TEST_F(ScreenshotTest, BackShowsEachPixelAsAFourByFourBlockOfItsGrey) {
    host::BackPicture picture{};
    for (size_t i = 0; i < picture.size(); ++i) {
        // Values wrap at 256: entry 37 becomes 259 mod 256 = 3. Neighbouring blocks therefore
        // differ, so a shifted block would show.
        picture[i] = static_cast<uint8_t>(i * 7);
    }
    std::string error;
    ASSERT_TRUE(write_png(m_dir / "back.png", back_shot(picture), &error)) << error;

    const PngImage image = read_back(m_dir / "back.png");
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 320);
    ASSERT_EQ(image.channels, 1);
    int wrong = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Output (x, y) must equal source (x / 4, y / 4) in a 160-wide source; for example,
            // output (9, 6) reads source (2, 1), entry 162. Mismatches are counted so that a bad
            // image gives one failure, not thousands.
            wrong += image.pixels[static_cast<size_t>(y * 640 + x)] !=
                     picture[static_cast<size_t>((y / 4) * 160 + x / 4)];
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenshotTest, ShotsAreNumberedAfterTheHighestAlreadyThereAndKeepEveryEarlierOne) {
    const fs::path folder = m_dir / "state" / "screens";
    ShotFiles files;
    std::string error;
    // Neither state nor screens exists yet, so save_screenshot must create both levels, and it
    // starts numbering at 1.
    ASSERT_TRUE(save_screenshot(folder, {}, {}, &files, &error)) << error;
    EXPECT_EQ(files.front, folder / "front-1.png");
    EXPECT_EQ(files.back, folder / "back-1.png");

    // Gaps, a lone back shot and names that are not shots: the next number is after the highest shot.
    std::ofstream(folder / "back-7.png") << "earlier";
    std::ofstream(folder / "front-x.png") << "";
    std::ofstream(folder / "front-99.png.part") << "";
    std::ofstream(folder / "front-.png") << "";
    ASSERT_TRUE(save_screenshot(folder, {}, {}, &files, &error)) << error;
    EXPECT_EQ(files.front, folder / "front-8.png");
    EXPECT_EQ(files.back, folder / "back-8.png");
    ASSERT_TRUE(save_screenshot(folder, {}, {}, &files, &error)) << error;
    EXPECT_EQ(files.front, folder / "front-9.png");

    // The hand-made back-7 must survive later saves unchanged.
    std::ifstream earlier(folder / "back-7.png");
    std::string text;
    earlier >> text;
    EXPECT_EQ(text, "earlier");
    EXPECT_EQ(read_back(folder / "front-1.png").width, 720);
    EXPECT_EQ(read_back(folder / "back-9.png").width, 640);
    // Only the planted .part name may remain; any other .part file in the folder fails the test.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.path().extension() != ".part" || entry.path().filename() == "front-99.png.part")
            << "left behind: " << entry.path();
    }
}

TEST_F(ScreenshotTest, AFolderThatCannotBeMadeIsReportedWithItsPath) {
    // A regular file where a folder is needed makes creating the screens folder fail.
    std::ofstream(m_dir / "file") << "not a folder";
    ShotFiles files;
    std::string error;
    EXPECT_FALSE(save_screenshot(m_dir / "file" / "screens", {}, {}, &files, &error));
    EXPECT_NE(error.find((m_dir / "file" / "screens").string()), std::string::npos) << error;

    error.clear();
    // Unlike save_screenshot, write_png must not create a missing parent folder.
    EXPECT_FALSE(write_png(m_dir / "missing" / "front.png", front_shot({}), &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

} // namespace
} // namespace sim

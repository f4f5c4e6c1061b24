// SPDX-License-Identifier: Apache-2.0
// Still images (a ".bin" from the card, the placeholder for a missing one) and the snap image's effects,
// checked on the pixels of the front display.

#include "gui_test_fixture.h"
#include "image.h"
#include "snap_image.h"

#include "graphics/color.h"
#include "graphics/style.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace gui_test {
namespace {

// Bytes B, G, R of a front pixel packed as 0xRRGGBB.
uint32_t front_px(Rig& rig, int x, int y) {
    // The front frame is 72 pixels wide at 3 bytes a pixel, so (3, 1) starts at byte (1 × 72 + 3)
    // × 3 = 225; the bytes lie blue first, which is why p[2] goes to the top.
    const uint8_t* p = rig.frame(rig.front) + (y * 72 + x) * 3;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST(ImageTest, MissingFile_ShowsMagentaCross) {
    run_with_gui([](Rig& rig) {
        Image* image = image_alloc(rig.front_screen());
        // The path is not on the card, so setting it fails, yet the image still draws the
        // placeholder checked below.
        EXPECT_FALSE(image_set_source(image, "/ext/apps_assets/test/images/missing_2x2.bin"));
        rig.refresh();
        // The expected 9 × 9 picture: '#' is magenta 0xFF00FF, '.' black and '?' any other colour,
        // so a wrong pixel shows up in the failing row as text.
        const char* rows[] = {"#########", "#.......#", "#.#...#.#", "#..#.#..#", "#...#...#",
                              "#..#.#..#", "#.#...#.#", "#.......#", "#########"};
        for (int y = 0; y < 9; y++) {
            std::string row;
            for (int x = 0; x < 9; x++) {
                const uint32_t px = front_px(rig, x, y);
                row += px == 0xFF00FF ? '#' : (px == 0 ? '.' : '?');
            }
            EXPECT_EQ(row, rows[y]) << y;
        }
        // Black at column 9 of the top row shows the placeholder is exactly 9 pixels wide.
        EXPECT_EQ(front_px(rig, 9, 0), 0u);
    });
}

TEST(ImageTest, BinFile_ShowsItsPixelsAndIsReadAgain) {
    // 2 × 2 RGB888: red, green / blue, white.
    const std::string bin = std::string("\x19\x0F\x00\x00\x02\x00\x02\x00\x06\x00\x00\x00", 12) +
                            std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF", 12);
    storage_test::StorageOptions options;
    // prepare writes on the host before the run starts; a file under state_dir + "/card" is seen
    // from the card's root, here as /ext/img/rgb_2x2.bin.
    options.prepare = [&](const std::string& state_dir) {
        storage_test::write_host_file(state_dir + "/card/ext/img/rgb_2x2.bin", bin);
    };
    run_with_gui(
        [](Rig& rig) {
            Image* image = image_alloc(rig.front_screen());
            // The offset (3, 1) makes the probes below check the placement as well as the order of
            // the pixels.
            widget_set_pos(image_get_base(image), 3, 1);
            ASSERT_TRUE(image_set_source(image, "/ext/img/rgb_2x2.bin"));
            rig.refresh();
            EXPECT_EQ(front_px(rig, 3, 1), 0xFF0000u);
            EXPECT_EQ(front_px(rig, 4, 1), 0x00FF00u);
            EXPECT_EQ(front_px(rig, 3, 2), 0x0000FFu);
            EXPECT_EQ(front_px(rig, 4, 2), 0xFFFFFFu);
            // The width comes from the file: 2 pixels.
            EXPECT_EQ(widget_get_width(image_get_base(image)), 2);

            // The file changes; the same path set again reads it anew.
            File* file = storage_file_alloc(rig.storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/img/rgb_2x2.bin", FSAM_WRITE, FSOM_OPEN_EXISTING));
            // Offset 12 skips the 12-byte header, so the three zero bytes overwrite the first,
            // top-left pixel.
            ASSERT_TRUE(storage_file_seek(file, 12, true));
            ASSERT_EQ(storage_file_write(file, "\x00\x00\x00", 3), 3u);
            storage_file_free(file);
            // The same path is set again after the change on the card.
            ASSERT_TRUE(image_set_source(image, "/ext/img/rgb_2x2.bin"));
            rig.refresh();
            // Black at (3, 1) shows the file was read again rather than kept from the first load.
            EXPECT_EQ(front_px(rig, 3, 1), 0u);
        },
        options);
}

// A front frame with one white pixel at (10, 5) on black, or all white.
enum class Scene { Dot, White };

// Each case below calls run_with_gui on its own, so what this draws is the only content of the
// front screen when captured.
void draw(Rig& rig, Scene scene) {
    if (scene == Scene::White) {
        gfx_obj_set_style_bg_color(&rig.front_screen()->base, gfx_color_white(), GfxPartMain);
    } else {
        Widget* dot = widget_alloc(rig.front_screen());
        widget_set_size(dot, 1, 1);
        widget_set_pos(dot, 10, 5);
        Color white;
        // All four bytes 0xFF: white at full opacity.
        white.value = 0xFFFFFFFF;
        widget_set_background_color(dot, white);
    }
    rig.refresh();
}

TEST(SnapImageTest, BlurPassesAndDim) {
    struct Probe {
        int x, y;
        uint8_t value; // every channel
    };
    struct Case {
        const char* name;
        Scene scene;
        uint8_t blur, dim;
        std::vector<Probe> probes;
    };
    // The dim level is taken from the library's own darkening of white, so the case follows its
    // rounding instead of a fixed number.
    const uint8_t dim128 = gfx_color_darken(gfx_color_white(), 128).red;
    // The probe values fit a 3 × 3 mean that truncates: one pass spreads 255 to 255 / 9 = 28; a
    // second gives (11, 5) six 28s, 168 / 9 = 18. On the white scene a corner keeps 4 of 9 (113)
    // and an edge 6 of 9 (170), as if outside were black. Blur below 127 changes nothing, 127 to
    // 253 gives one pass, 255 two.
    const Case cases[] = {
        {"blur 126 changes nothing", Scene::Dot, 126, 0, {{10, 5, 255}, {11, 5, 0}, {9, 4, 0}}},
        {"blur 127 one pass", Scene::Dot, 127, 0, {{10, 5, 28}, {11, 6, 28}, {9, 4, 28}, {12, 5, 0}}},
        {"blur 253 one pass", Scene::Dot, 253, 0, {{10, 5, 28}, {12, 5, 0}}},
        {"blur 255 two passes",
         Scene::Dot,
         255,
         0,
         {{10, 5, 28}, {11, 5, 18}, {11, 6, 12}, {12, 5, 9}, {12, 6, 6}, {12, 7, 3}, {8, 3, 3}, {13, 5, 0}}},
        {"border darkens", Scene::White, 127, 0, {{0, 0, 113}, {5, 0, 170}, {71, 15, 113}, {5, 5, 255}}},
        {"dim 255 is black", Scene::White, 0, 255, {{0, 0, 0}, {40, 8, 0}}},
        {"dim 128", Scene::Dot, 0, 128, {{10, 5, dim128}, {11, 5, 0}}},
        {"blur then dim", Scene::Dot, 127, 255, {{10, 5, 0}}},
    };
    for (const Case& c : cases) {
        run_with_gui([&](Rig& rig) {
            draw(rig, c.scene);
            SnapImage* snap = snap_image_alloc(rig.front_screen());
            snap_image_set_effect(snap, SnapImageEffectBlur, c.blur);
            snap_image_set_effect(snap, SnapImageEffectDim, c.dim);
            // Both effects are set before the capture; "blur then dim" ending black shows the dim
            // comes after the blur.
            snap_image_capture_display(snap);
            for (const Probe& p : c.probes) {
                // canvas_buf has the front frame's layout: 72 pixels a row, 3 bytes a pixel.
                const uint8_t* px = snap->canvas_buf + (p.y * 72 + p.x) * 3;
                EXPECT_EQ(px[0], p.value) << c.name << " at " << p.x << "," << p.y;
                EXPECT_EQ(px[1], p.value) << c.name << " at " << p.x << "," << p.y;
                EXPECT_EQ(px[2], p.value) << c.name << " at " << p.x << "," << p.y;
            }
            // The snap image covers the display with what it captured.
            rig.refresh();
            // 72 × 16 × 3 bytes is the whole front frame.
            EXPECT_EQ(memcmp(rig.frame(rig.front), snap->canvas_buf, 72 * 16 * 3), 0) << c.name;
        });
    }
}

// EXPECT_EXIT runs each case in a child process, which must exit with the host crash status and
// print a failed kivo_check.
TEST(SnapImageDeathTest, Misuse_Crashes) {
    struct Case {
        const char* name;
        void (*call)(Rig& rig);
    };
    const Case cases[] = {
        {"effect 2",
         [](Rig& r) { snap_image_set_effect(snap_image_alloc(r.front_screen()), SnapImageEffectMax, 1); }},
        {"blur on L8",
         [](Rig& r) {
             // The back screen is on the L8 display; blur there must end in a crash within these
             // three calls.
             SnapImage* snap = snap_image_alloc(r.back_screen());
             snap_image_set_effect(snap, SnapImageEffectBlur, 200);
             snap_image_capture_display(snap);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(run_with_gui([&](Rig& rig) { c.call(rig); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), "kivo_check failed")
            << c.name;
    }
}

} // namespace
} // namespace gui_test

// SPDX-License-Identifier: Apache-2.0
// The canvas view (drawing at once and in batches) and the display mirror.

#include "canvas.h"
#include "display_mirror_i.h"
#include "gui_test_fixture.h"

#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/style.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gui_test {
namespace {

// Packs an ARGB word with alpha in the top byte: 0x80FF0000 is half-transparent red.
Color color(uint32_t argb) {
    Color c = {};
    c.value = argb;
    return c;
}

// The Canvas widget's first child is the graphics canvas that holds the pixels.
GfxObj* inner(Canvas* canvas) {
    return gfx_obj_get_child(&canvas_get_base(canvas)->base, 0);
}

// Returns the pixel as 0xRRGGBB; alpha plays no part in the comparisons.
uint32_t px(Canvas* canvas, int32_t x, int32_t y) {
    return gfx_color_to_hex(gfx_canvas_get_px(inner(canvas), x, y));
}

// The canvas as rows of '#' (white), '.' (black) and '?' (anything else).
std::vector<std::string> rows(Canvas* canvas, int32_t width, int32_t height) {
    std::vector<std::string> out;
    for (int32_t y = 0; y < height; y++) {
        std::string row;
        for (int32_t x = 0; x < width; x++) {
            const uint32_t c = px(canvas, x, y);
            row += c == 0xFFFFFF ? '#' : (c == 0 ? '.' : '?');
        }
        out.push_back(row);
    }
    return out;
}

// The line from (0,0) to (7,3) covers two pixels in each of its four rows. The 4×2 outline at
// (4,4) is only two rows high, so both rows are solid: "....####". The pixel at x 8 lies just past
// the 8-pixel width and changes nothing.
TEST(CanvasTest, Drawing_LinesRectsPixelsInTheCurrentColours) {
    run_with_gui([](Rig& rig) {
        Canvas* canvas = canvas_alloc(rig.front_screen(), 8, 6);
        EXPECT_EQ(widget_get_width(canvas_get_base(canvas)), 8);
        EXPECT_EQ(rows(canvas, 8, 6), std::vector<std::string>(6, "........"));
        canvas_draw_line(canvas, 0, 0, 7, 3); // white, one pixel wide, both ends
        canvas_draw_rect(canvas, 4, 4, 4, 2, false);
        canvas_draw_pixel(canvas, 0, 5, color(0xFFFFFFFF));
        canvas_draw_pixel(canvas, 8, 0, color(0xFFFFFFFF)); // outside: nothing
        EXPECT_EQ(rows(canvas, 8, 6), (std::vector<std::string>{"##......", "..##....", "....##..",
                                                                "......##", "....####", "#...####"}));
        // The fill colour is used only by the filled rectangle; the line colour stays white until
        // it is changed below.
        canvas_set_fill_color(canvas, color(0xFF102030));
        canvas_draw_rect(canvas, 1, 1, 2, 1, true);
        EXPECT_EQ(px(canvas, 1, 1), 0x102030u);
        EXPECT_EQ(px(canvas, 2, 1), 0x102030u);
        canvas_set_line_color(canvas, color(0x80FF0000)); // half-transparent red over black
        canvas_set_line_width(canvas, 2);
        canvas_draw_line(canvas, 0, 4, 2, 4);
        // Red 0xFF at alpha 0x80 over black blends to 0x80 red, read back as 0x800000.
        EXPECT_EQ(px(canvas, 1, 4), 0x800000u);
        EXPECT_EQ(px(canvas, 1, 5), 0x800000u) << "the second row of a two-pixel line";
        canvas_fill(canvas);
        EXPECT_EQ(rows(canvas, 8, 6), std::vector<std::string>(6, "????????"));
        canvas_clear(canvas);
        EXPECT_EQ(rows(canvas, 8, 6), std::vector<std::string>(6, "........"));
    });
}

// The begin/end calls nest. Only the outer end draws the queued rectangle and pixel, and the inner
// end draws nothing.
TEST(CanvasTest, Batch_DrawnAtTheOutermostEndOnly) {
    run_with_gui([](Rig& rig) {
        Canvas* canvas = canvas_alloc(rig.front_screen(), 4, 4);
        rig.refresh();
        canvas_draw_begin(canvas);
        canvas_draw_rect(canvas, 0, 0, 4, 4, true);
        canvas_draw_begin(canvas);
        canvas_draw_pixel(canvas, 0, 0, color(0xFF00FF00));
        canvas_draw_end(canvas);
        rig.refresh();
        EXPECT_EQ(px(canvas, 3, 3), 0u) << "queued, not drawn";
        // The front frame is 72 pixels wide with 3 bytes per pixel, so (3*72+3)*3 is the first
        // byte of pixel (3,3), still 0 before the outer end.
        EXPECT_EQ(rig.frame(rig.front)[(3 * 72 + 3) * 3], 0);
        canvas_draw_end(canvas);
        EXPECT_EQ(px(canvas, 3, 3), 0xFFFFFFu);
        EXPECT_EQ(px(canvas, 0, 0), 0x00FF00u);
        rig.refresh();
        EXPECT_EQ(rig.frame(rig.front)[(3 * 72 + 3) * 3], 0xFF);
        // An empty batch still redraws the canvas (its buffer may have been written directly).
        gfx_canvas_get_buffer(inner(canvas))[0] = 0x40;
        canvas_draw_begin(canvas);
        canvas_draw_end(canvas);
        rig.refresh();
        // The byte written straight into the buffer reaches the frame only because the empty batch
        // marked the canvas for redrawing.
        EXPECT_EQ(rig.frame(rig.front)[0], 0x40);
    });
}

// Each misuse runs in its own death-test child, which must exit with the crash status and print
// the given message.
TEST(CanvasDeathTest, Misuse_IsFatalWithItsMessage) {
    EXPECT_EXIT(run_with_gui([](Rig& rig) { canvas_draw_end(canvas_alloc(rig.front_screen(), 2, 2)); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "Canvas: end without begin");
    EXPECT_EXIT(run_with_gui([](Rig& rig) { (void)canvas_alloc(rig.front_screen(), 0, 2); }),
                testing::ExitedWithCode(host::kCrashExitStatus), "Canvas: size of 0");
}

// A front picture: column x in red x * 3, row y in green y * 16.
void paint_front(Rig& rig, uint8_t blue) {
    GfxObj* screen = &rig.front_screen()->base;
    // Cleaning first lets each call replace the picture instead of stacking boxes. Nine 8×1 boxes
    // per row over 16 rows cover the whole 72×16 front; blue changes the picture between calls.
    gfx_obj_clean(screen);
    for (int32_t y = 0; y < 16; y++) {
        for (int32_t x = 0; x < 72; x += 8) {
            GfxObj* box = gfx_obj_create(screen);
            gfx_obj_set_pos(box, x, y);
            gfx_obj_set_size(box, 8, 1);
            gfx_obj_set_style_bg_color(
                box, gfx_color_make(static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 16), blue),
                GfxPartMain);
            gfx_obj_set_style_bg_opa(box, GFX_OPA_COVER, GfxPartMain);
        }
    }
}

uint8_t front_luminance(Rig& rig, int32_t x, int32_t y) {
    // Front frame bytes are stored blue, green, red, hence p[2] as red. The luminance is the grey
    // level the mirror is expected to show.
    const uint8_t* p = rig.frame(rig.front) + (y * 72 + x) * 3;
    return gfx_color_luminance(gfx_color_make(p[2], p[1], p[0]));
}

// The back frame is 160 pixels wide at one byte per pixel. The mirrored 72×16 picture doubles to
// 144×32, centred with (160-144)/2 = 8 black columns on each side, so back[7] and back[152 +
// 15*160] stay 0. Back pixel (x,y) must equal front pixel (x/2, y/2).
TEST(DisplayMirrorTest, BackShowsTheFrontTwiceAsLargeCentred) {
    run_with_gui([](Rig& rig) {
        paint_front(rig, 0);
        DisplayMirror* mirror = display_mirror_alloc_for(rig.back_screen(), rig.front);
        rig.refresh();
        EXPECT_EQ(widget_get_height(display_mirror_get_base(mirror)), 32);
        const uint8_t* back = rig.frame(rig.back);
        for (int32_t y = 0; y < 32; y++) {
            for (int32_t x = 0; x < 144; x++) {
                ASSERT_EQ(back[y * 160 + 8 + x], front_luminance(rig, x / 2, y / 2)) << x << "," << y;
            }
        }
        EXPECT_EQ(back[7], 0);
        EXPECT_EQ(back[152 + 15 * 160], 0);
    });
}

TEST(DisplayMirrorTest, RedrawsOnEverySecondFrontRefresh) {
    run_with_gui([](Rig& rig) {
        DisplayMirror* mirror = display_mirror_alloc_for(rig.back_screen(), rig.front);
        rig.refresh();
        const uint8_t* back = rig.frame(rig.back);
        std::vector<bool> followed;
        for (uint8_t blue : {0x40, 0x80, 0xC0, 0xFF}) {
            paint_front(rig, blue);
            ASSERT_TRUE(gfx_display_refresh_now(rig.front));
            (void)gfx_display_refresh_now(rig.back);
            // back[8] is the first mirrored pixel, the copy of front pixel (0,0).
            followed.push_back(back[8] == front_luminance(rig, 0, 0));
        }
        // The refresh with the mirror in place was the first; the ones here are the second to the fifth.
        EXPECT_EQ(mirror->refresh_count, 5u);
        // The front refreshes are counted from the one made with the mirror already in place. Only
        // the second and fourth of them redraw the mirror, which gives true, false, true, false.
        EXPECT_EQ(followed, (std::vector<bool>{true, false, true, false}));
        // With no further front refresh, the last change still reaches the mirror a little later.
        rig.advance(DISPLAY_MIRROR_CATCH_UP_MS - 1);
        EXPECT_NE(back[8], front_luminance(rig, 0, 0));
        rig.advance(1);
        EXPECT_EQ(back[8], front_luminance(rig, 0, 0));

        display_mirror_free(mirror);
        gfx_obj_invalidate(&rig.front_screen()->base);
        // The front refresh after the free must still succeed, which shows the mirror removed its
        // refresh hook from the front display.
        EXPECT_TRUE(gfx_display_refresh_now(rig.front)); // no callback into the freed mirror
    });
}

} // namespace
} // namespace gui_test

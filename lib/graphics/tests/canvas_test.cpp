// SPDX-License-Identifier: Apache-2.0
// Canvas drawing: lines with a width, outlined rectangles, drawing layers, and coordinates far outside the
// canvas. Shapes are drawn white into an L8 canvas and read back as text ('#' set, '.' clear).
#include "graphics_test_fixture.h"

#include "core/memmgr.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

// Holds an L8 pixel buffer of w × h bytes, one byte per pixel, and a canvas object that draws into
// it. `buffer` is declared first, so it is built before the constructor body hands `buffer.data()`
// to the canvas. Resizing the vector afterwards would move the memory the canvas draws into.
struct Canvas {
    std::vector<uint8_t> buffer;
    GfxObj* obj;
    uint16_t w, h;

    Canvas(GfxObj* parent, uint16_t width, uint16_t height)
        : buffer(static_cast<size_t>(width) * height), w(width), h(height) {
        obj = gfx_canvas_create(parent);
        gfx_canvas_set_buffer(obj, buffer.data(), w, h, GfxColorFormatL8);
    }
    // Builds the text row by row from index y * w + x. Any nonzero byte counts as '#', so a
    // faintly blended pixel shows as set. An 8 × 5 canvas gives 5 lines of 8 characters, each
    // followed by '\n'.
    std::string text() const {
        std::string out;
        for (uint16_t y = 0; y < h; y++) {
            for (uint16_t x = 0; x < w; x++) {
                out += buffer[static_cast<size_t>(y) * w + x] != 0 ? '#' : '.';
            }
            out += '\n';
        }
        return out;
    }
};

// One line-drawing case. The end points and width go straight to gfx_canvas_draw_line, and
// `expect` is compared with Canvas::text().
struct LineCase {
    const char* what;
    int32_t x1, y1, x2, y2;
    uint16_t width;
    const char* expect; // 8 × 5
};

// Worked examples from the cases below. From (0,0) to (7,2) the line is 7 across and 2 down, so
// each of the 8 columns gets one pixel. Width 3 on the horizontal line at y = 2 covers rows 1 to
// 3. Width 2 on the vertical line at x = 3 covers columns 3 and 4. The INT32 ends must be clipped
// before the walk, or it would step through about 2^32 columns.
const LineCase kLines[] = {
    {"horizontal, both ends included", 1, 1, 5, 1, 1,
     "........\n"
     ".#####..\n"
     "........\n"
     "........\n"
     "........\n"},
    {"drawn backwards gives the same pixels", 5, 1, 1, 1, 1,
     "........\n"
     ".#####..\n"
     "........\n"
     "........\n"
     "........\n"},
    {"shallow: one pixel per column, the nearest row", 0, 0, 7, 2, 1,
     "##......\n"
     "..####..\n"
     "......##\n"
     "........\n"
     "........\n"},
    {"steep: one pixel per row", 1, 0, 3, 4, 1,
     ".#......\n"
     "..#.....\n"
     "..#.....\n"
     "...#....\n"
     "...#....\n"},
    {"width 3 across a horizontal line, ends square", 2, 2, 5, 2, 3,
     "........\n"
     "..####..\n"
     "..####..\n"
     "..####..\n"
     "........\n"},
    {"width 2 across a vertical line, the extra column right of it", 3, 1, 3, 3, 2,
     "........\n"
     "...##...\n"
     "...##...\n"
     "...##...\n"
     "........\n"},
    {"a point of width 2 is a 2 × 2 square", 4, 2, 4, 2, 2,
     "........\n"
     "........\n"
     "....##..\n"
     "....##..\n"
     "........\n"},
    {"ends far outside: only the part on the canvas, no endless walk", INT32_MIN, 3, INT32_MAX, 3, 1,
     "........\n"
     "........\n"
     "........\n"
     "########\n"
     "........\n"},
    {"steep line far outside", -2000000000, -2000000000, 2000000000, 2000000000, 1,
     "#.......\n"
     ".#......\n"
     "..#.....\n"
     "...#....\n"
     "....#...\n"},
    {"width 0 draws nothing", 0, 0, 7, 4, 0,
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
};

// Each case gets a fresh run, display and canvas, so no pixels carry over from the previous case.
// SCOPED_TRACE puts the case's name on any failure.
TEST(GfxCanvas, Lines_IntegerLineWithWidthAcrossItsLongerAxis) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.what);
        run([&] {
            // The display has the same 8 × 5 size as the canvas and each `expect` string.
            TestDisplay d(8, 5, GfxColorFormatL8);
            Canvas cv(d.screen(), 8, 5);
            gfx_canvas_draw_line(cv.obj, c.x1, c.y1, c.x2, c.y2, gfx_color_white(), GFX_OPA_COVER, c.width);
            EXPECT_EQ(cv.text(), c.expect);
        });
    }
}

// The two wide lines cross, and each is drawn at opacity 128. A value outside {0, 128, 192} means
// some pixel was blended more often than the number of lines covering it, for example where a wide
// line's own stamps overlap.
TEST(GfxCanvas, ThickLineAtHalfOpacity_BlendsEachPixelOnce) {
    run([] {
        TestDisplay d(8, 8, GfxColorFormatL8);
        Canvas cv(d.screen(), 8, 8);
        gfx_canvas_draw_line(cv.obj, 0, 0, 7, 5, gfx_color_white(), 128, 3);
        gfx_canvas_draw_line(cv.obj, 6, 0, 2, 7, gfx_color_white(), 128, 4);
        for (uint8_t v : cv.buffer) {
            // One line: 128; both lines over each other: 128 + 127 * 128 / 255 = 192. Never more.
            EXPECT_TRUE(v == 0 || v == 128 || v == 192) << int(v);
        }
    });
}

// The arguments are x, y, width and height, so (1, 0, 6, 5) covers columns 1 to 6 and rows 0 to 4,
// with row 5 left clear.
TEST(GfxCanvas, OutlinedRect_BorderInsideTheBoxEachPixelOnce) {
    run([] {
        TestDisplay d(8, 6, GfxColorFormatL8);
        Canvas cv(d.screen(), 8, 6);
        gfx_canvas_draw_rect(cv.obj, 1, 0, 6, 5, gfx_color_white(), 100, 1);
        EXPECT_EQ(cv.text(), ".######.\n"
                             ".#....#.\n"
                             ".#....#.\n"
                             ".#....#.\n"
                             ".######.\n"
                             "........\n");
        // At opacity 100 a pixel blended twice would read above 100. This catches the corners,
        // where the top or bottom edge meets a side edge.
        for (uint8_t v : cv.buffer) {
            EXPECT_TRUE(v == 0 || v == 100) << "corners are not blended twice: " << int(v);
        }

        // The same canvas is reused, and text() counts any nonzero byte as set, so the buffer is
        // cleared between the cases.
        std::fill(cv.buffer.begin(), cv.buffer.end(), 0);
        // The box spans columns -1 to 7 and rows 0 to 5. The 2-wide borders take columns -1 and 0
        // on the left, columns 6 and 7 on the right, rows 0 and 1 at the top and rows 4 and 5 at
        // the bottom.
        gfx_canvas_draw_rect(cv.obj, -1, 0, 9, 6, gfx_color_white(), GFX_OPA_COVER, 2);
        EXPECT_EQ(cv.text(), "########\n"
                             "########\n"
                             "#.....##\n"
                             "#.....##\n"
                             "########\n"
                             "########\n")
            << "a border 2 wide from x = -1 shows one column on the left";

        std::fill(cv.buffer.begin(), cv.buffer.end(), 0);
        // The box is 3 wide and 4 tall. The left border (columns 0 and 1) meets the right one
        // (columns 1 and 2), and the top border (rows 0 and 1) meets the bottom one (rows 2 and
        // 3), so no inside is left.
        gfx_canvas_draw_rect(cv.obj, 0, 0, 3, 4, gfx_color_white(), GFX_OPA_COVER, 2);
        EXPECT_EQ(cv.text(), "###.....\n"
                             "###.....\n"
                             "###.....\n"
                             "###.....\n"
                             "........\n"
                             "........\n")
            << "borders that meet fill the box";
    });
}

TEST(GfxCanvas, HugeSizes_AreClippedWithoutOverflow) {
    run([] {
        TestDisplay d(6, 4, GfxColorFormatL8);
        Canvas cv(d.screen(), 6, 4);
        // x + w - 1 and y + h - 1 pass INT32_MAX here: they must not wrap round to nothing.
        gfx_canvas_fill_rect(cv.obj, 2, 1, INT32_MAX, INT32_MAX, gfx_color_white(), GFX_OPA_COVER);
        EXPECT_EQ(cv.text(), "......\n"
                             "..####\n"
                             "..####\n"
                             "..####\n");
        std::fill(cv.buffer.begin(), cv.buffer.end(), 0);
        // INT32_MIN + INT32_MAX - 1 is -2 on both axes, so the whole rectangle lies before the
        // canvas.
        gfx_canvas_fill_rect(cv.obj, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, gfx_color_white(),
                             GFX_OPA_COVER);
        EXPECT_EQ(cv.text(), "......\n......\n......\n......\n") << "ends at -2 before the canvas";
        // The buffer is still empty here, so no clear is needed. Only the top edge (row 2, columns
        // 4 and 5) and the left edge (column 4, row 3) fall on the canvas. The right and bottom
        // edges lie near INT32_MAX.
        gfx_canvas_draw_rect(cv.obj, 4, 2, INT32_MAX, INT32_MAX, gfx_color_white(), GFX_OPA_COVER, 1);
        EXPECT_EQ(cv.text(), "......\n"
                             "......\n"
                             "....##\n"
                             "....#.\n");
    });
}

TEST(GfxCanvas, Layer_QueuesDrawingUntilFinishedAndRedrawsOnce) {
    run([] {
        TestDisplay d(6, 2, GfxColorFormatL8);
        gfx_test::black_screen(d);
        // The display is refreshed once after the canvas is created, so the later `refresh()`
        // results show only what the layer changes.
        Canvas cv(d.screen(), 6, 2);
        d.refresh();

        gfx_canvas_layer_begin(cv.obj);
        EXPECT_TRUE(gfx_canvas_layer_is_open(cv.obj));
        gfx_canvas_fill_bg(cv.obj, gfx_color_hex(0x404040), GFX_OPA_COVER);
        gfx_canvas_draw_line(cv.obj, 0, 0, 5, 0, gfx_color_white(), GFX_OPA_COVER, 1);
        gfx_canvas_set_px(cv.obj, 5, 1, gfx_color_white(), GFX_OPA_COVER);
        // GIVEN drawing queued on an open layer WHEN the display refreshes THEN none of it shows yet.
        EXPECT_EQ(gfx_color_to_hex(gfx_canvas_get_px(cv.obj, 0, 0)), 0u);
        EXPECT_FALSE(d.refresh());
        EXPECT_EQ(d.px(0, 0), 0u);

        // The 3 is the three calls queued above. They are applied in order: the grey fill, then
        // the white row 0, then the white pixel at (5, 1).
        EXPECT_EQ(gfx_canvas_layer_finish(cv.obj), 3u);
        EXPECT_FALSE(gfx_canvas_layer_is_open(cv.obj));
        EXPECT_EQ(cv.text(), "######\n"
                             "######\n");
        // buffer[6] is pixel (0, 1). It keeps the grey fill because only (5, 1) was drawn over it
        // in row 1.
        EXPECT_EQ(cv.buffer[6], 0x40) << "drawn in the order queued";
        EXPECT_TRUE(d.refresh());
        EXPECT_EQ(d.px(0, 0), 255u);
        EXPECT_EQ(d.px(0, 1), 0x40u);
        EXPECT_EQ(d.px(5, 1), 255u);

        // An empty layer draws and marks nothing.
        gfx_canvas_layer_begin(cv.obj);
        EXPECT_EQ(gfx_canvas_layer_finish(cv.obj), 0u);
        EXPECT_FALSE(d.refresh());

        // A canvas deleted with its layer open frees the queue with it.
        const size_t free_before = memmgr_get_free_heap();
        GfxObj* other = gfx_canvas_create(d.screen());
        gfx_canvas_set_buffer(other, cv.buffer.data(), 6, 2, GfxColorFormatL8);
        gfx_canvas_layer_begin(other);
        for (int i = 0; i < 20; i++) {
            gfx_canvas_fill_bg(other, gfx_color_white(), GFX_OPA_COVER);
        }
        gfx_obj_delete(other);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
}

// Each EXPECT_EXIT runs its body in a child process and matches the message against what the child
// writes to stderr. Opening a layer twice and finishing one that was never opened both end the
// process.
TEST(GfxCanvasDeathTest, LayerMisuse_IsFatal) {
    EXPECT_EXIT(run([] {
                    TestDisplay d(2, 2, GfxColorFormatL8);
                    Canvas cv(d.screen(), 2, 2);
                    gfx_canvas_layer_begin(cv.obj);
                    gfx_canvas_layer_begin(cv.obj);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "gfx: canvas layer already open");
    EXPECT_EXIT(run([] {
                    TestDisplay d(2, 2, GfxColorFormatL8);
                    Canvas cv(d.screen(), 2, 2);
                    (void)gfx_canvas_layer_finish(cv.obj);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "gfx: no canvas layer open");
}

} // namespace

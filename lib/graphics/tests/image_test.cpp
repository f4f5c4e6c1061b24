// SPDX-License-Identifier: Apache-2.0
// Image object and canvas: descriptor formats, 2× stretch, opacity and recolour, canvas drawing.
#include "graphics_test_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

TEST(GfxImage, Rgb888WithStride_StretchedTwiceWithoutSmoothing) {
    run([] {
        TestDisplay d(6, 6, GfxColorFormatRgb888);
        // 2 × 2 pixels, rows padded to 8 bytes: red, green / blue, white.
        static const uint8_t data[] = {0, 0, 255, 0, 255, 0, 9, 9, 255, 0, 0, 255, 255, 255, 9, 9};
        // Stride 8 is larger than the 2 × 3 = 6 pixel bytes in each row, so the reader has to step
        // over two padding bytes at the end of every row; reading rows back to back would shift
        // the second row by two bytes.
        static const GfxImageDsc dsc = {GfxColorFormatRgb888, 2, 2, 8, data, sizeof(data)};
        GfxObj* img = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(img, &dsc);
        // Scale 2 doubles the laid-out size to 4 × 4, which the width check confirms. Each source
        // pixel must then fill a 2 × 2 block with no blending, so neighbouring colours never mix.
        gfx_image_set_scale(img, 2);
        gfx_obj_set_pos(img, 1, 1);
        EXPECT_EQ(gfx_obj_get_width(img), 4);
        d.refresh();
        const uint32_t expect[4][4] = {{0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                       {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                       {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF},
                                       {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF}};
        for (GfxCoord y = 0; y < 4; y++) {
            for (GfxCoord x = 0; x < 4; x++) {
                // The image sits at (1, 1), so expected cell (x, y) is read from display pixel (1
                // + x, 1 + y). The streamed coordinates identify which cell failed.
                EXPECT_EQ(d.px(1 + x, 1 + y), expect[y][x]) << x << "," << y;
            }
        }
        // The opposite corners lie outside the 4 × 4 image and must keep the display's untouched
        // black.
        EXPECT_EQ(d.px(0, 0), 0u);
        EXPECT_EQ(d.px(5, 5), 0u);
    });
}

TEST(GfxImage, Stretch_FillsTheContentBoxWithTheSourcePixelUnderEachCentre) {
    run([] {
        // 3 × 2 RGB888: columns red, green, blue; the second row darker.
        static const uint8_t data[] = {0, 0, 200, 0, 200, 0, 200, 0, 0, 0, 0, 100, 0, 100, 0, 100, 0, 0};
        // Stride 9 is exactly 3 pixels × 3 bytes, so these rows have no padding.
        static const GfxImageDsc dsc = {GfxColorFormatRgb888, 3, 2, 9, data, sizeof(data)};
        TestDisplay d(8, 6, GfxColorFormatRgb888);
        GfxObj* img = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(img, &dsc);
        gfx_image_set_inner_align(img, GfxImageAlignStretch);
        gfx_obj_set_pos(img, 1, 1);
        // The 7 × 5 box at (1, 1) loses one column to the left padding, one to the right and one
        // row to the bottom. That leaves a 5 × 4 content box at (2, 1), which the stretch has to
        // fill.
        gfx_obj_set_size(img, 7, 5);
        gfx_obj_set_style_pad_left(img, 1, 0);
        gfx_obj_set_style_pad_right(img, 1, 0);
        gfx_obj_set_style_pad_bottom(img, 1, 0);
        // Each destination centre maps back to the source. Across: (i + 0.5) × 3 / 5 gives 0.3,
        // 0.9, 1.5, 2.1 and 2.7, so source columns 0 0 1 2 2. Down: (j + 0.5) × 2 / 4 gives 0.25,
        // 0.75, 1.25 and 1.75, so source rows 0 0 1 1.
        d.refresh();
        // Content box 5 × 4 at (2, 1): source columns 0 0 1 2 2, rows 0 0 1 1; nothing mixed.
        const uint32_t r = 0xC80000, g = 0x00C800, b = 0x0000C8, r2 = 0x640000, g2 = 0x006400, b2 = 0x000064;
        const uint32_t expect[4][5] = {
            {r, r, g, b, b}, {r, r, g, b, b}, {r2, r2, g2, b2, b2}, {r2, r2, g2, b2, b2}};
        for (GfxCoord y = 0; y < 4; y++) {
            for (GfxCoord x = 0; x < 5; x++) {
                EXPECT_EQ(d.px(2 + x, 1 + y), expect[y][x]) << x << "," << y;
            }
        }
        // Column 1 is left padding, column 7 is right padding and row 5 is bottom padding; the
        // stretch must not spill into any of them.
        EXPECT_EQ(d.px(1, 1), 0u) << "padding stays clear";
        EXPECT_EQ(d.px(7, 1), 0u);
        EXPECT_EQ(d.px(2, 5), 0u);
    });
}

TEST(GfxImage, StretchInARoundedClip_EachRowKeepsItsOwnSpan) {
    run([] {
        // A white 4 × 4 picture stretched over an 8 × 8 parent with radius 4 that clips its children: rows
        // showing the same source row are cut differently by the corner.
        static const uint8_t white[4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255};
        // For L8 the stride is one byte per pixel, so 4 equals the width.
        static const GfxImageDsc dsc = {GfxColorFormatL8, 4, 4, 4, white, sizeof(white)};
        TestDisplay d(8, 8, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* clip = gfx_obj_create(d.screen());
        gfx_obj_set_size(clip, 8, 8);
        gfx_obj_set_style_radius(clip, 4, 0);
        // Clipping the corner makes the radius-4 parent cut its children along the rounded edge,
        // not only its own background.
        gfx_obj_set_style_clip_corner(clip, true, 0);
        GfxObj* img = gfx_image_create(clip);
        gfx_image_set_src_dsc(img, &dsc);
        gfx_image_set_inner_align(img, GfxImageAlignStretch);
        gfx_obj_set_size(img, 8, 8);
        d.refresh();
        // At 2× stretch, display rows 0 and 1 both show source row 0, yet the corner trims them to
        // 4 and 6 lit pixels. This proves the clip span is worked out per destination row and not
        // once per source row. The checks against 7 − y cover the bottom corners the same way.
        const uint32_t rows[3][8] = {{0, 0, 255, 255, 255, 255, 0, 0},
                                     {0, 255, 255, 255, 255, 255, 255, 0},
                                     {255, 255, 255, 255, 255, 255, 255, 255}};
        for (GfxCoord y = 0; y < 3; y++) {
            for (GfxCoord x = 0; x < 8; x++) {
                EXPECT_EQ(d.px(x, y), rows[y][x]) << x << "," << y;
                EXPECT_EQ(d.px(x, 7 - y), rows[y][x]) << x << "," << 7 - y;
            }
        }
    });
}

TEST(GfxImage, StretchRgbOntoL8_DoublesEveryPixelAsLuminance) {
    run([] {
        // A 4 × 2 RGB888 frame drawn at 8 × 4 on a grey display, as the back display mirrors the front.
        uint8_t frame[4 * 2 * 3];
        // Pixels 0 to 7 get grey levels 0 to 210 in steps of 30, all of which fit in a byte.
        for (int i = 0; i < 8; i++) {
            frame[i * 3] = frame[i * 3 + 1] = frame[i * 3 + 2] = static_cast<uint8_t>(i * 30);
        }
        frame[0] = 0; // pixel 0 pure red: luminance 76 on the display
        frame[1] = 0;
        frame[2] = 255;
        // The descriptor points at the local frame array. It only has to stay valid until the
        // refresh below has drawn it.
        const GfxImageDsc dsc = {GfxColorFormatRgb888, 4, 2, 12, frame, sizeof(frame)};
        TestDisplay d(8, 4, GfxColorFormatL8);
        GfxObj* img = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(img, &dsc);
        gfx_image_set_inner_align(img, GfxImageAlignStretch);
        gfx_obj_set_size(img, 8, 4);
        d.refresh();
        for (GfxCoord y = 0; y < 4; y++) {
            for (GfxCoord x = 0; x < 8; x++) {
                // Each display pixel shows source pixel (y / 2) × 4 + x / 2. For example, (5, 3)
                // gives 1 × 4 + 2 = 6, shown as 180. Grey sources keep their level on L8 because
                // R, G and B are equal.
                const int i = (y / 2) * 4 + x / 2;
                EXPECT_EQ(d.px(x, y), i == 0 ? 76u : static_cast<uint32_t>(i * 30)) << x << "," << y;
            }
        }
    });
}

TEST(GfxImage, AlphaOnlyAndIndexedSources_DrawWithRecolourAndPalette) {
    run([] {
        TestDisplay d(4, 2, GfxColorFormatRgb888);
        static const uint8_t alpha[] = {0b11100100}; // A2: 255, 170, 85, 0
        static const GfxImageDsc a2 = {GfxColorFormatA2, 4, 1, 1, alpha, sizeof(alpha)};
        GfxObj* mask = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(mask, &a2);
        // Full-cover recolour replaces the colour with red while the A2 levels still set coverage
        // over black. So level 170 shows as 0xAA0000.
        gfx_obj_set_style_image_recolor(mask, gfx_color_hex(0xFF0000), 0);
        gfx_obj_set_style_image_recolor_opa(mask, GFX_OPA_COVER, 0);
        // I2 with palette black, green, blue, clear.
        static const uint8_t indexed[] = {0, 0, 0,   255, 0, 255, 0, 255,       255,
                                          0, 0, 255, 0,   0, 0,   0, 0b00011011};
        // The 17 bytes are the four palette colours, 4 bytes each, followed by the single byte
        // that holds the four 2-bit indices.
        static const GfxImageDsc i2 = {GfxColorFormatI2, 4, 1, 1, indexed, sizeof(indexed)};
        GfxObj* icon = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(icon, &i2);
        // Placing the icon at y = 1 puts it below the mask row, so the two images never overlap.
        gfx_obj_set_pos(icon, 0, 1);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 0xFF0000u);
        EXPECT_EQ(d.px(1, 0), 0xAA0000u);
        EXPECT_EQ(d.px(2, 0), 0x550000u);
        EXPECT_EQ(d.px(3, 0), 0u);
        // The black palette entry drawn over black looks the same as untouched background. Only
        // columns 1 and 2 prove that the palette was used.
        EXPECT_EQ(d.px(0, 1), 0u);
        EXPECT_EQ(d.px(1, 1), 0x00FF00u);
        EXPECT_EQ(d.px(2, 1), 0x0000FFu);
        EXPECT_EQ(d.px(3, 1), 0u);
    });
}

TEST(GfxImage, I1Palette_TransparentIndexShowsTheBackground) {
    run([] {
        TestDisplay d(9, 2, GfxColorFormatRgb888);
        // An opaque, non-black background lets transparent index pixels be told apart from black
        // ones.
        gfx_obj_set_style_bg_color(d.screen(), gfx_color_hex(0x102030), 0);
        gfx_obj_set_style_bg_opa(d.screen(), GFX_OPA_COVER, 0);
        // Palette: index 0 transparent, index 1 opaque magenta; rows "#.......#" and "#.#...#.#".
        static const uint8_t data[] = {0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0xA2, 0x80};
        // Nine 1-bit pixels need 2 bytes per row. With two palette entries of 4 bytes, that
        // accounts for 8 + 2 × 2 = 12 bytes.
        static const GfxImageDsc dsc = {GfxColorFormatI1, 9, 2, 2, data, sizeof(data)};
        GfxObj* img = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(img, &dsc);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 0xFF00FFu);
        EXPECT_EQ(d.px(1, 0), 0x102030u);
        EXPECT_EQ(d.px(8, 0), 0xFF00FFu);
        EXPECT_EQ(d.px(2, 1), 0xFF00FFu);
        EXPECT_EQ(d.px(3, 1), 0x102030u);
        EXPECT_EQ(d.px(6, 1), 0xFF00FFu);
    });
}

TEST(GfxImage, PremultipliedArgbL8SourcesOpacityAndRecolour) {
    run([] {
        TestDisplay d(4, 1, GfxColorFormatRgb888);
        // Premultiplied: blue 128 at alpha 128 is stored as 64.
        static const uint8_t argb[] = {64, 0, 0, 128};
        static const GfxImageDsc argb_dsc = {
            GfxColorFormatArgb8888Premultiplied, 1, 1, 4, argb, sizeof(argb)};
        static const uint8_t grey[] = {200};
        static const GfxImageDsc grey_dsc = {GfxColorFormatL8, 1, 1, 1, grey, sizeof(grey)};
        GfxObj* a = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(a, &argb_dsc);
        GfxObj* b = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(b, &grey_dsc);
        gfx_obj_set_x(b, 1);
        GfxObj* c = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(c, &grey_dsc);
        gfx_obj_set_x(c, 2);
        // Image opacity 128 scales grey 200 to (200 × 128 + 127) / 255 = 25727 / 255, which
        // truncates to 100 (0x64).
        gfx_obj_set_style_image_opa(c, 128, 0);
        GfxObj* e = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(e, &grey_dsc);
        gfx_obj_set_x(e, 3);
        // Recolour at opacity 255 fully replaces the source grey, so the pixel takes the recolour
        // value.
        gfx_obj_set_style_image_recolor(e, gfx_color_hex(0xAAAAAA), 0);
        gfx_obj_set_style_image_recolor_opa(e, 255, 0);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 0x000040u); // 128 at alpha 128 over black
        EXPECT_EQ(d.px(1, 0), 0xC8C8C8u);
        EXPECT_EQ(d.px(2, 0), 0x646464u); // 200 at 128 over black: (200 * 128 + 127) / 255
        EXPECT_EQ(d.px(3, 0), 0xAAAAAAu);
    });
}

TEST(GfxImage, MissingFile_ReportsFalseAndShowsNothing) {
    run([] {
        TestDisplay d(4, 4, GfxColorFormatL8);
        GfxObj* img = gfx_image_create(d.screen());
        // The refused path leaves no source, so the content-sized image measures 0 wide.
        EXPECT_FALSE(gfx_image_set_src_path(img, "Z:/nothing/here.bin"));
        EXPECT_EQ(gfx_image_get_src(img), nullptr);
        EXPECT_EQ(gfx_obj_get_width(img), 0);
    });
}

TEST(GfxImage, DescriptorWithTooLittleData_IsRefusedWithALogLine) {
    run([] {
        // The callback is a lambda without captures, so it reaches the collected text through a
        // static instead of a captured local.
        static std::string logged;
        logged.clear();
        gfx_log_set_cb([](GfxLogLevel level, const char* line) {
            if (level == GfxLogLevelWarn) {
                logged += line;
            }
        });
        TestDisplay d(4, 4, GfxColorFormatL8);
        static const uint8_t data[5] = {};
        // At stride 3 and height 2 the image needs 3 × 2 = 6 bytes. Five bytes are given, so the
        // descriptor is rejected and no source is set.
        static const GfxImageDsc dsc = {GfxColorFormatL8, 3, 2, 3, data, sizeof(data)}; // needs 6 bytes
        GfxObj* img = gfx_image_create(d.screen());
        gfx_image_set_src_dsc(img, &dsc);
        EXPECT_EQ(gfx_image_get_src(img), nullptr);
        // The whole warning text must match exactly, trailing newline included, because only
        // warn-level lines are appended.
        EXPECT_EQ(logged, "Image 3x2 (format 0x06, stride 3) does not fit its 5 data bytes\n");
        // Clearing the callback stops later tests from appending to this test's static string.
        gfx_log_set_cb(nullptr);
    });
}

TEST(GfxCanvas, FillPixelAndRectBlendIntoTheBufferAndShowOnTheDisplay) {
    run([] {
        TestDisplay d(4, 4, GfxColorFormatRgb888);
        // A 4 × 3 RGB888 canvas needs 4 × 3 × 3 = 36 bytes. Zeroing the buffer first gives fill_bg
        // a known starting state.
        uint8_t buf[4 * 3 * 3];
        std::memset(buf, 0, sizeof(buf));
        GfxObj* cv = gfx_canvas_create(d.screen());
        // The canvas is 3 rows tall on a 4-row display, so display row 3 stays outside it.
        gfx_canvas_set_buffer(cv, buf, 4, 3, GfxColorFormatRgb888);
        gfx_canvas_fill_bg(cv, gfx_color_hex(0x0000FF), GFX_OPA_COVER);
        gfx_canvas_set_px(cv, 1, 1, gfx_color_hex(0x00FF00), GFX_OPA_COVER);
        // (9, 9) lies outside the 4 × 3 buffer, so the write must be dropped rather than land past
        // the end of buf.
        gfx_canvas_set_px(cv, 9, 9, gfx_color_hex(0x00FF00), GFX_OPA_COVER); // outside: ignored
        // Because (3, 2) stays blue, this rectangle covers only rows 0 and 1; its part past x = 3
        // is clipped to the canvas width.
        gfx_canvas_fill_rect(cv, 2, 0, 5, 2, gfx_color_hex(0xFF0000), 128);
        EXPECT_EQ(gfx_color_to_hex(gfx_canvas_get_px(cv, 1, 1)), 0x00FF00u);
        EXPECT_EQ(gfx_color_to_hex(gfx_canvas_get_px(cv, 0, 0)), 0x0000FFu);
        // Red at 128 over blue gives red 255 × 128 / 255 = 128 (0x80) and blue 255 × 127 / 255 =
        // 127 (0x7F).
        EXPECT_EQ(gfx_color_to_hex(gfx_canvas_get_px(cv, 3, 1)), 0x80007Fu); // red over blue at 128
        EXPECT_EQ(gfx_color_to_hex(gfx_canvas_get_px(cv, 3, 2)), 0x0000FFu);
        d.refresh();
        EXPECT_EQ(d.px(1, 1), 0x00FF00u);
        EXPECT_EQ(d.px(3, 1), 0x80007Fu);
        EXPECT_EQ(d.px(0, 3), 0u); // below the canvas
        // Drawing marks the canvas for redrawing.
        gfx_canvas_set_px(cv, 0, 0, gfx_color_white(), GFX_OPA_COVER);
        // Setting a pixel invalidates the canvas, so this refresh has something to draw and
        // returns true.
        EXPECT_TRUE(d.refresh());
        EXPECT_EQ(d.px(0, 0), 0xFFFFFFu);
    });
}

TEST(GfxCanvas, L8AndArgbBuffers) {
    run([] {
        TestDisplay d(4, 4, GfxColorFormatL8);
        uint8_t grey[4] = {};
        GfxObj* cv = gfx_canvas_create(d.screen());
        // A 2 × 2 L8 canvas uses one byte per pixel, which is all four bytes of grey.
        gfx_canvas_set_buffer(cv, grey, 2, 2, GfxColorFormatL8);
        gfx_canvas_fill_bg(cv, gfx_color_hex(0xFF0000), GFX_OPA_COVER);
        // The fill reaches the last byte, which holds red's luminance, 76.
        EXPECT_EQ(grey[3], 76); // luminance of red
        uint8_t argb[4 * 4] = {};
        GfxObj* cv2 = gfx_canvas_create(d.screen());
        // ARGB8888 takes 4 bytes per pixel, so the 2 × 2 canvas needs all 16 bytes.
        gfx_canvas_set_buffer(cv2, argb, 2, 2, GfxColorFormatArgb8888);
        gfx_canvas_set_px(cv2, 0, 0, gfx_color_hex(0x102030), GFX_OPA_COVER);
        // The checks show the byte order for each pixel: blue first, red third and alpha last.
        EXPECT_EQ(argb[0], 0x30);
        EXPECT_EQ(argb[2], 0x10);
        EXPECT_EQ(argb[3], 255);
        // Byte 7 is the second pixel's alpha. It stays 0 because only pixel (0, 0) was written.
        EXPECT_EQ(argb[7], 0); // untouched pixels stay transparent
    });
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Pixels of boxes: fills, blend formulas, opacity, gradient, rounded corners, L8 luminance, and that a
// refresh redraws only what changed.
#include "graphics_test_fixture.h"

#include "core/memmgr.h"

#include <gtest/gtest.h>

#include <vector>

using gfx_test::run;
using gfx_test::TestDisplay;

namespace {

GfxObj* box(GfxObj* parent, GfxCoord x, GfxCoord y, GfxCoord w, GfxCoord h, uint32_t rgb) {
    GfxObj* o = gfx_obj_create(parent);
    gfx_obj_set_pos(o, x, y);
    gfx_obj_set_size(o, w, h);
    gfx_obj_set_style_bg_color(o, gfx_color_hex(rgb), 0);
    gfx_obj_set_style_bg_opa(o, GFX_OPA_COVER, 0);
    return o;
}

TEST(GfxDraw, OpaqueFill_WritesBgrBytesOnRgbAndLuminanceOnL8) {
    run([] {
        TestDisplay rgb(6, 3, GfxColorFormatRgb888);
        TestDisplay l8(6, 3, GfxColorFormatL8);
        for (TestDisplay* d : {&rgb, &l8}) {
            gfx_obj_set_style_bg_color(d->screen(), gfx_color_hex(0x0AC81E), 0);
            gfx_obj_set_style_bg_opa(d->screen(), GFX_OPA_COVER, 0);
            EXPECT_TRUE(d->refresh());
        }
        EXPECT_EQ(rgb.buffer[0], 0x1E); // blue first
        EXPECT_EQ(rgb.buffer[1], 0xC8);
        EXPECT_EQ(rgb.buffer[2], 0x0A);
        EXPECT_EQ(rgb.px(5, 2), 0x0AC81Eu);
        // (77 * 10 + 150 * 200 + 29 * 30) >> 8 = 123
        EXPECT_EQ(l8.px(0, 0), 123u);
        EXPECT_EQ(l8.px(5, 2), 123u);
    });
}

struct BlendCase {
    GfxBlendMode mode;
    GfxOpa opa;
    uint32_t expected;
};

class GfxBlend : public testing::TestWithParam<BlendCase> {};

// GIVEN a screen of #C86432 and a box of #64961E over it WHEN the box blends with a mode THEN each channel
// follows the mode's formula, mixed with the screen by the opacity.
TEST_P(GfxBlend, ChannelFormula) {
    const BlendCase c = GetParam();
    run([c] {
        TestDisplay d(4, 4, GfxColorFormatRgb888);
        gfx_obj_set_style_bg_color(d.screen(), gfx_color_hex(0xC86432), 0);
        gfx_obj_set_style_bg_opa(d.screen(), GFX_OPA_COVER, 0);
        GfxObj* b = box(d.screen(), 1, 1, 2, 2, 0x64961E);
        gfx_obj_set_style_bg_opa(b, c.opa, 0);
        gfx_obj_set_style_blend_mode(b, c.mode, 0);
        d.refresh();
        EXPECT_EQ(d.px(1, 1), c.expected);
        EXPECT_EQ(d.px(0, 0), 0xC86432u);
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, GfxBlend,
                         testing::Values(BlendCase{GfxBlendModeNormal, 255, 0x64961E},
                                         BlendCase{GfxBlendModeAdditive, 255, 0xFFFA50},
                                         BlendCase{GfxBlendModeSubtractive, 255, 0x640014},
                                         BlendCase{GfxBlendModeMultiply, 255, 0x4E3B06},
                                         BlendCase{GfxBlendModeDifference, 255, 0x643214},
                                         BlendCase{GfxBlendModeNormal, 128, 0x967D28},
                                         BlendCase{GfxBlendModeAdditive, 128, 0xE4AF41}));

TEST(GfxDraw, BlendModeAndOpacity_ApplyToChildren) {
    run([] {
        TestDisplay d(4, 1, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* parent = box(d.screen(), 0, 0, 4, 1, 0x000000);
        gfx_obj_set_style_bg_opa(parent, GFX_OPA_TRANSP, 0);
        gfx_obj_set_style_opa(parent, 128, 0);
        box(parent, 0, 0, 2, 1, 0xFFFFFF);
        GfxObj* add = box(d.screen(), 2, 0, 2, 1, 0x000000);
        gfx_obj_set_style_bg_opa(add, GFX_OPA_TRANSP, 0);
        gfx_obj_set_style_blend_mode(add, GfxBlendModeAdditive, 0);
        box(add, 0, 0, 2, 1, 0x646464);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 128u); // white at opacity 128 over black
        EXPECT_EQ(d.px(2, 0), 100u); // 0 + 100, additive inherited by the child
    });
}

// An object with a blend mode is composed with its children first and blended as one picture.
TEST(GfxDraw, BlendMode_AppliesToTheFinishedPictureOfTheObjectAndItsChildren) {
    for (GfxColorFormat cf : {GfxColorFormatL8, GfxColorFormatRgb888}) {
        SCOPED_TRACE(int(cf));
        run([cf] {
            // Greys, so both display formats show the same level in each channel.
            auto grey = [cf](uint32_t level) { return cf == GfxColorFormatL8 ? level : level * 0x010101u; };
            TestDisplay d(6, 3, cf);
            gfx_obj_set_style_bg_color(d.screen(), gfx_color_hex(0x202020), 0);
            gfx_obj_set_style_bg_opa(d.screen(), GFX_OPA_COVER, 0);

            // Row 0: a subtractive #909090 box over #A0A0A0 holding a black and a white child. The black
            // child is part of the box's picture and subtracts nothing (drawn step by step it vanished into
            // the box); the white one takes everything away.
            GfxObj* under = box(d.screen(), 0, 0, 6, 1, 0xA0A0A0);
            GfxObj* sub = box(under, 0, 0, 6, 1, 0x909090);
            gfx_obj_set_style_blend_mode(sub, GfxBlendModeSubtractive, 0);
            box(sub, 2, 0, 2, 1, 0x000000);
            box(sub, 4, 0, 2, 1, 0xFFFFFF);

            // Row 1: an additive group of two overlapping #404040 boxes adds #40 once, overlap included.
            GfxObj* add = box(d.screen(), 0, 1, 6, 1, 0);
            gfx_obj_set_style_bg_opa(add, GFX_OPA_TRANSP, 0);
            gfx_obj_set_style_blend_mode(add, GfxBlendModeAdditive, 0);
            box(add, 0, 0, 4, 1, 0x404040);
            box(add, 2, 0, 4, 1, 0x404040);

            // Row 2: inside an additive group, a subtractive child acts on the group's own picture where
            // there is one (#40 - #10) and shows as itself where the group is empty.
            GfxObj* outer = box(d.screen(), 0, 2, 6, 1, 0);
            gfx_obj_set_style_bg_opa(outer, GFX_OPA_TRANSP, 0);
            gfx_obj_set_style_blend_mode(outer, GfxBlendModeAdditive, 0);
            box(outer, 0, 0, 4, 1, 0x404040);
            GfxObj* inner = box(outer, 2, 0, 4, 1, 0x101010);
            gfx_obj_set_style_blend_mode(inner, GfxBlendModeSubtractive, 0);

            d.refresh();
            const uint32_t expect[3][6] = {{0x10, 0x10, 0xA0, 0xA0, 0x00, 0x00},
                                           {0x60, 0x60, 0x60, 0x60, 0x60, 0x60},
                                           {0x60, 0x60, 0x50, 0x50, 0x30, 0x30}};
            for (GfxCoord y = 0; y < 3; y++) {
                for (GfxCoord x = 0; x < 6; x++) {
                    EXPECT_EQ(d.px(x, y), grey(expect[y][x])) << x << "," << y;
                }
            }

            // The group's opacity applies once, to the finished picture: #20 + #60 at 128 over #20.
            gfx_obj_set_style_opa(add, 128, 0);
            d.refresh();
            EXPECT_EQ(d.px(3, 1), grey(0x40));
        });
    }
}

TEST(GfxDraw, BlendMode_WithoutHeapForALayer_BlendsStepByStepInsteadOfStopping) {
    run([] {
        TestDisplay d(6, 1, GfxColorFormatL8);
        GfxObj* under = box(d.screen(), 0, 0, 6, 1, 0xA0A0A0);
        GfxObj* sub = box(under, 0, 0, 6, 1, 0x909090);
        gfx_obj_set_style_blend_mode(sub, GfxBlendModeSubtractive, 0);
        box(sub, 2, 0, 2, 1, 0x000000);
        // GIVEN a heap whose largest free block is well below what a layer leaves free
        std::vector<void*> blocks;
        while (memmgr_heap_get_max_free_block() > 4096) {
            blocks.push_back(kivo_malloc(memmgr_heap_get_max_free_block() - 2048));
        }
        d.refresh();
        for (void* block : blocks) {
            kivo_free(block);
        }
        // THEN the box still blends, each step on its own: the black child subtracts nothing from the box.
        EXPECT_EQ(d.px(0, 0), 0x10u);
        EXPECT_EQ(d.px(2, 0), 0x10u);
        d.redraw_all();
        EXPECT_EQ(d.px(2, 0), 0xA0u) << "with the heap back, as one picture again";
    });
}

TEST(GfxDraw, HorizontalGradient_RunsFromColourAtLeftToGradColourAtRight) {
    run([] {
        TestDisplay d(11, 1, GfxColorFormatRgb888);
        GfxObj* b = box(d.screen(), 0, 0, 11, 1, 0x104224);
        gfx_obj_set_style_bg_grad_color(b, gfx_color_hex(0x16A34A), 0);
        gfx_obj_set_style_bg_grad_dir(b, GfxGradDirHor, 0);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 0x104224u);
        EXPECT_EQ(d.px(10, 0), 0x16A34Au);
        // Middle: ratio 5 * 255 / 10 = 127 of the end colour.
        EXPECT_EQ(d.px(5, 0),
                  gfx_color_to_hex(gfx_color_mix(gfx_color_hex(0x16A34A), gfx_color_hex(0x104224), 127)));
    });
}

TEST(GfxDraw, Radius_LeavesCornerPixelsOutAndClipCornerCutsChildren) {
    run([] {
        TestDisplay d(20, 8, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* r = box(d.screen(), 0, 0, 8, 8, 0xFFFFFF);
        gfx_obj_set_style_radius(r, 4, 0);
        GfxObj* clipper = box(d.screen(), 10, 0, 8, 8, 0x000000);
        gfx_obj_set_style_radius(clipper, 4, 0);
        gfx_obj_set_style_clip_corner(clipper, true, 0);
        box(clipper, 0, 0, 8, 8, 0xFFFFFF);
        d.refresh();
        // Radius 4: the top row loses 2 pixels at each end, the second row 1, the third none.
        const uint32_t top[8] = {0, 0, 255, 255, 255, 255, 0, 0};
        for (GfxCoord x = 0; x < 8; x++) {
            EXPECT_EQ(d.px(x, 0), top[x]) << x;
            EXPECT_EQ(d.px(x, 7), top[x]) << x;
            EXPECT_EQ(d.px(10 + x, 0), top[x]) << x;
            EXPECT_EQ(d.px(10 + x, 7), top[x]) << x;
        }
        EXPECT_EQ(d.px(0, 1), 0u);
        EXPECT_EQ(d.px(1, 1), 255u);
        EXPECT_EQ(d.px(0, 2), 255u);
        EXPECT_EQ(d.px(10, 1), 0u);
        EXPECT_EQ(d.px(11, 1), 255u);
    });
}

TEST(GfxDraw, Refresh_RedrawsOnlyTheChangedAreaAndFlushesIt) {
    run([] {
        TestDisplay d(10, 6, GfxColorFormatRgb888);
        gfx_test::black_screen(d);
        GfxObj* b = box(d.screen(), 2, 1, 3, 2, 0x112233);
        EXPECT_TRUE(d.refresh());
        EXPECT_FALSE(d.refresh()); // nothing changed
        d.poke(8, 5, 0x77);        // outside the box
        d.poke(2, 1, 0x77);        // inside the box
        gfx_obj_set_style_bg_color(b, gfx_color_hex(0x445566), 0);
        EXPECT_TRUE(d.refresh());
        EXPECT_EQ(d.byte_at(8, 5), 0x77);
        EXPECT_EQ(d.px(2, 1), 0x445566u);
        EXPECT_EQ(d.last_flush.x1, 2);
        EXPECT_EQ(d.last_flush.y1, 1);
        EXPECT_EQ(d.last_flush.x2, 4);
        EXPECT_EQ(d.last_flush.y2, 2);
        // A move redraws the old place (now screen) and the new one.
        gfx_obj_set_x(b, 6);
        EXPECT_TRUE(d.refresh());
        EXPECT_EQ(d.px(2, 1), 0x000000u);
        EXPECT_EQ(d.px(6, 1), 0x445566u);
        EXPECT_EQ(d.byte_at(8, 5), 0x77);
        // Hiding redraws its area.
        gfx_obj_add_flag(b, GfxObjFlagHidden);
        EXPECT_TRUE(d.refresh());
        EXPECT_EQ(d.px(6, 1), 0x000000u);
    });
}

TEST(GfxDisplay, PendingFlush_HoldsBackTheNextRefreshAndRefreshReadyFollowsEachOne) {
    run([] {
        GfxDisplay* d = gfx_display_create(4, 2, GfxColorFormatL8);
        uint8_t buffer[8] = {};
        gfx_display_set_buffer(d, buffer, sizeof(buffer));
        static int flushes;
        static int ready;
        flushes = 0;
        ready = 0;
        gfx_display_set_flush_cb(d, [](GfxDisplay*, const GfxArea*, uint8_t*) { flushes++; });
        gfx_display_add_event_cb(
            d, [](GfxDisplay*, GfxDisplayEventCode, void*) { ready++; }, nullptr);
        (void)gfx_timer_handler();
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(ready, 1);
        gfx_obj_set_style_bg_opa(gfx_display_get_screen_active(d), GFX_OPA_COVER, 0);
        (void)gfx_timer_handler(); // the first flush is not done yet
        EXPECT_EQ(flushes, 1);
        EXPECT_EQ(buffer[0], 0);
        gfx_display_flush_ready(d);
        (void)gfx_timer_handler();
        EXPECT_EQ(flushes, 2);
        EXPECT_EQ(ready, 2);
        EXPECT_EQ(buffer[0], 255); // the default background is white
        uint8_t copy[8] = {};
        gfx_display_snapshot(d, copy, sizeof(copy));
        EXPECT_EQ(copy[7], 255);
    });
}

TEST(GfxDisplay, EventCallbacks_ComeAndGoWithTheirListeners) {
    run([] {
        TestDisplay d(2, 1, GfxColorFormatL8);
        // GIVEN listeners added and removed again many times, as views that mirror a display come and go
        auto count = [](GfxDisplay*, GfxDisplayEventCode, void* user_data) {
            (*static_cast<int*>(user_data))++;
        };
        int first = 0;
        int second = 0;
        for (int round = 0; round < 20; round++) {
            gfx_display_add_event_cb(d.display, count, &first);
            gfx_display_add_event_cb(d.display, count, &second);
            EXPECT_TRUE(gfx_display_remove_event_cb(d.display, count, &first));
            EXPECT_TRUE(gfx_display_remove_event_cb(d.display, count, &second));
        }
        EXPECT_FALSE(gfx_display_remove_event_cb(d.display, count, &first));
        // WHEN one of two listens at the next refresh THEN only it hears of it.
        gfx_display_add_event_cb(d.display, count, &first);
        gfx_display_add_event_cb(d.display, count, &second);
        EXPECT_TRUE(gfx_display_remove_event_cb(d.display, count, &first));
        d.redraw_all();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
    });
}

TEST(GfxDraw, Layers_StackBottomScreenTopSystem) {
    run([] {
        TestDisplay d(4, 1, GfxColorFormatL8);
        box(gfx_display_get_layer_sys(d.display), 0, 0, 1, 1, 0x404040);
        box(gfx_display_get_layer_top(d.display), 0, 0, 2, 1, 0x808080);
        box(d.screen(), 0, 0, 3, 1, 0xC0C0C0);
        box(gfx_display_get_layer_bottom(d.display), 0, 0, 4, 1, 0xFFFFFF);
        d.refresh();
        EXPECT_EQ(d.px(0, 0), 0x40u);
        EXPECT_EQ(d.px(1, 0), 0x80u);
        EXPECT_EQ(d.px(2, 0), 0xC0u);
        EXPECT_EQ(d.px(3, 0), 0xFFu);
    });
}

TEST(GfxDraw, Bar_FillsItsShareOfTheContentBoxWithTheIndicatorStyle) {
    run([] {
        TestDisplay d(12, 3, GfxColorFormatL8);
        gfx_test::black_screen(d);
        GfxObj* bar = gfx_bar_create(d.screen());
        gfx_obj_set_size(bar, 12, 3);
        gfx_obj_set_style_pad_all(bar, 1, 0);
        gfx_obj_set_style_bg_color(bar, gfx_color_hex(0x333333), 0);
        gfx_obj_set_style_bg_opa(bar, GFX_OPA_COVER, 0);
        gfx_obj_set_style_bg_color(bar, gfx_color_white(), GfxPartIndicator);
        gfx_obj_set_style_bg_opa(bar, GFX_OPA_COVER, GfxPartIndicator);
        gfx_bar_set_value(bar, 50); // of 0..100 over the 10-pixel content box
        d.refresh();
        EXPECT_EQ(d.px(0, 1), 0x33u);
        for (GfxCoord x = 1; x <= 5; x++) {
            EXPECT_EQ(d.px(x, 1), 0xFFu) << x;
        }
        EXPECT_EQ(d.px(6, 1), 0x33u);
        gfx_bar_set_value(bar, 1000); // clamped
        EXPECT_EQ(gfx_bar_get_value(bar), 100);
    });
}

TEST(GfxDraw, QrCode_DrawsWholeModulesWithTheFinderPatternInTheCorner) {
    run([] {
        TestDisplay d(50, 50, GfxColorFormatL8);
        GfxObj* qr = gfx_qrcode_create(d.screen());
        gfx_qrcode_set_size(qr, 42);
        ASSERT_TRUE(gfx_qrcode_update(qr, "hello", 5));
        EXPECT_EQ(gfx_qrcode_get_module_count(qr), 21u); // version 1
        d.refresh();
        // Scale 2, no offset: the finder's outer ring is dark, then a light ring, then the dark core.
        EXPECT_EQ(d.px(0, 0), 0u);
        EXPECT_EQ(d.px(13, 13), 0u);
        EXPECT_EQ(d.px(2, 2), 255u);
        EXPECT_EQ(d.px(4, 4), 0u);
        EXPECT_EQ(d.px(14, 0), 255u); // the separator column
    });
}

TEST(GfxColor, MixDarkenAndLuminance) {
    EXPECT_EQ(gfx_color_to_hex(gfx_color_mix(gfx_color_white(), gfx_color_black(), 255)), 0xFFFFFFu);
    EXPECT_EQ(gfx_color_to_hex(gfx_color_mix(gfx_color_white(), gfx_color_black(), 0)), 0x000000u);
    EXPECT_EQ(gfx_color_to_hex(gfx_color_mix(gfx_color_white(), gfx_color_black(), 128)), 0x808080u);
    // Darken by 160: 200 * 95 / 255 rounded = 75.
    EXPECT_EQ(gfx_color_to_hex(gfx_color_darken(gfx_color_hex(0xC8C8C8), 160)), 0x4B4B4Bu);
    EXPECT_EQ(gfx_color_to_hex(gfx_color_darken(gfx_color_hex(0x123456), 0)), 0x123456u);
    EXPECT_EQ(gfx_color_luminance(gfx_color_white()), 255);
    EXPECT_EQ(gfx_color_luminance(gfx_color_hex(0xFF0000)), 76);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The front overlays: the transition overlay freezing the old picture and uncovering the new one (colour
// and mask kinds, the press effect, starting without showing), and the pause overlay's show and hide.

#include "pause_overlay.h"
#include "transition_overlay.h"
#include "widgets_test_fixture.h"

#include "graphics/anim.h"
#include "graphics/color.h"
#include "graphics/style.h"
#include "graphics/timer.h"

#include <host/halt.h>

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

// A 72×16 mask animation built in memory for the mask cases.
constexpr const char* kMask = "/ext/apps_assets/vorn/animations/mask_72x16.anim";

// A full-screen opaque box moved behind everything else, so it stands for the application's
// picture beneath the overlay.
GfxObj* screen_box(Rig& rig, uint32_t rgb) {
    GfxObj* box = gfx_obj_create(&rig.front_screen()->base);
    gfx_obj_set_size(box, gfx_pct(100), gfx_pct(100));
    gfx_obj_set_style_bg_color(box, gfx_color_hex(rgb), GfxPartMain);
    gfx_obj_set_style_bg_opa(box, GFX_OPA_COVER, GfxPartMain);
    gfx_obj_move_background(box); // beneath the overlay
    return box;
}

bool hidden(GfxObj* obj) {
    return gfx_obj_has_flag(obj, GfxObjFlagHidden);
}

// Colour kind: the screen is covered after 200 ms and uncovered 300 ms later, so the run ends at
// 500 ms.
TransitionOverlayPreset color_preset(TransitionOverlayEffect effect) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeColor;
    preset.blend_mode = TransitionOverlayBlendModeNormal;
    preset.timings = {.in_ms = 200, .out_ms = 300};
    preset.effect = effect;
    preset.mask.color.value = 0xFF000000u; // opaque black
    return preset;
}

// Mask kind: the turn comes at 100 ms and the end at 400 ms.
TransitionOverlayPreset mask_preset(TransitionOverlayBlendMode blend) {
    TransitionOverlayPreset preset = {};
    preset.type = TransitionOverlayTypeMask;
    preset.blend_mode = blend;
    preset.timings = {.in_ms = 100, .out_ms = 300};
    preset.mask.file_path = kMask;
    return preset;
}

// Sequence: capture a red screen, replace it with green underneath, then run the
// cover-and-uncover. The press effect moves the green box down while the screen is covered.
TEST(TransitionOverlayTest, Color_FreezesTheOldPictureAndUncoversTheNewOne) {
    gui_test::run_with_gui([](Rig& rig) {
        TransitionOverlay* overlay = transition_overlay_alloc(rig.front_screen());
        GfxObj* obj = &transition_overlay_get_base(overlay)->base;
        EXPECT_TRUE(hidden(obj));
        GfxObj* old_screen = screen_box(rig, 0xFF0000);
        rig.refresh();
        const TransitionOverlayPreset preset = color_preset(TransitionOverlayEffectPress);
        transition_overlay_set_preset(overlay, &preset);
        transition_overlay_show(overlay);
        // The application rebuilds underneath; the old picture stays on top.
        gfx_obj_delete(old_screen);
        GfxObj* new_screen = screen_box(rig, 0x00FF00);
        transition_overlay_set_pressed_widget(overlay, widget_from_obj(new_screen));
        rig.refresh();
        // Still red: the frozen picture covers the new green box.
        EXPECT_EQ(front_rgb(rig, 36, 8), 0xFF0000u);

        transition_overlay_start(overlay);
        // (ms, pixel, frozen picture hidden, press offset)
        struct Moment {
            uint32_t at;
            uint32_t rgb;
            bool snap_hidden;
            GfxCoord pressed;
        };
        // Not a 24-bit colour, so it can never equal a measured pixel; it marks a moment that must
        // show a blend.
        constexpr uint32_t kMixed = 0xFFFFFFFF; // black blending into the other picture
        const Moment moments[] = {
            {199, kMixed, false, 2},   // nearly covered
            {200, 0x000000, true, 3},  // covered: the old picture is dropped
            {400, kMixed, true, 0},    // pressed back and uncovering
            {500, 0x00FF00, false, 0}, // done: the overlay hides itself
        };
        uint32_t now = 0;
        for (const Moment& m : moments) {
            // Advances in 1 ms steps from the previous moment, so callbacks due in between run in
            // order.
            rig.advance_in_steps(m.at - now, 1);
            now = m.at;
            rig.refresh();
            const uint32_t rgb = front_rgb(rig, 36, 8);
            if (m.rgb == kMixed) {
                // A blend must be neither black nor either pure picture.
                EXPECT_TRUE(rgb != 0 && rgb != 0xFF0000u && rgb != 0x00FF00u) << m.at << " " << rgb;
            } else {
                EXPECT_EQ(rgb, m.rgb) << m.at;
            }
            EXPECT_EQ(hidden(&overlay->snap->widget.base), m.snap_hidden) << m.at;
            EXPECT_EQ(gfx_obj_get_style_translate_y(new_screen), m.pressed) << m.at;
        }
        EXPECT_TRUE(hidden(obj));
        // The finished transition leaves no animation behind.
        EXPECT_EQ(gfx_anim_count_running(), 0u);
        transition_overlay_free(overlay);
    });
}

// The mask loads paused at preset time and stays hidden after show. It plays with multiply
// blending only from start. The snapshot is dropped at the 100 ms turn and made visible again once
// the overlay hides at 400 ms.
TEST(TransitionOverlayTest, Mask_PlaysBlendedAndDropsThePictureAtTheTurn) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TransitionOverlay* overlay = transition_overlay_alloc(rig.front_screen());
            const TransitionOverlayPreset preset = mask_preset(TransitionOverlayBlendModeMultiply);
            transition_overlay_set_preset(overlay, &preset);
            EXPECT_TRUE(overlay->mask->is_loaded);
            EXPECT_TRUE(gfx_timer_is_paused(overlay->mask->timer));
            transition_overlay_show(overlay);
            EXPECT_TRUE(hidden(&overlay->mask->widget.base));
            transition_overlay_start(overlay);
            EXPECT_FALSE(hidden(&overlay->mask->widget.base));
            EXPECT_FALSE(gfx_timer_is_paused(overlay->mask->timer));
            EXPECT_EQ(gfx_obj_get_style(&overlay->mask->widget.base)->blend_mode, GfxBlendModeMultiply);
            rig.advance_in_steps(99, 1);
            EXPECT_FALSE(hidden(&overlay->snap->widget.base));
            rig.advance_in_steps(1, 1);
            EXPECT_TRUE(hidden(&overlay->snap->widget.base));
            rig.advance_in_steps(300, 1);
            EXPECT_TRUE(hidden(&transition_overlay_get_base(overlay)->base));
            EXPECT_FALSE(hidden(&overlay->snap->widget.base));
            transition_overlay_free(overlay);
        },
        with_files({{kMask, anim(20, 72, 16, 8)}}));
}

// Start without a prior show leaves the overlay hidden, starts no animation and keeps the mask
// paused.
TEST(TransitionOverlayTest, StartWithoutShow_DoesNothing) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            TransitionOverlay* overlay = transition_overlay_alloc(rig.front_screen());
            const TransitionOverlayPreset preset = mask_preset(TransitionOverlayBlendModeAdd);
            transition_overlay_set_preset(overlay, &preset);
            transition_overlay_start(overlay);
            EXPECT_TRUE(hidden(&transition_overlay_get_base(overlay)->base));
            EXPECT_EQ(gfx_anim_count_running(), 0u);
            EXPECT_TRUE(gfx_timer_is_paused(overlay->mask->timer));
            transition_overlay_free(overlay);
        },
        with_files({{kMask, anim(20, 72, 16, 8)}}));
}

// A second show 250 ms in, while uncovering, ends every animation. It also undoes both press
// offsets and returns to the shown, not-yet-started state.
TEST(TransitionOverlayTest, ShowAgain_EndsTheRunningTransition) {
    gui_test::run_with_gui([](Rig& rig) {
        TransitionOverlay* overlay = transition_overlay_alloc(rig.front_screen());
        GfxObj* pressed = screen_box(rig, 0x0000FF);
        transition_overlay_set_pressed_widget(overlay, widget_from_obj(pressed));
        const TransitionOverlayPreset preset = color_preset(TransitionOverlayEffectPress);
        transition_overlay_set_preset(overlay, &preset);
        transition_overlay_show(overlay);
        transition_overlay_start(overlay);
        rig.advance_in_steps(250, 1);
        transition_overlay_show(overlay);
        EXPECT_EQ(gfx_anim_count_running(), 0u);
        EXPECT_EQ(gfx_obj_get_style_translate_y(pressed), 0);
        EXPECT_EQ(gfx_obj_get_style_translate_y(&overlay->snap->widget.base), 0);
        EXPECT_FALSE(hidden(&overlay->snap->widget.base));
        EXPECT_TRUE(hidden(overlay->color));
        EXPECT_FALSE(hidden(&transition_overlay_get_base(overlay)->base));
        transition_overlay_free(overlay);
    });
}

// The blending is checked at start, not at set_preset; only multiply or add are taken with a mask.
TEST(TransitionOverlayDeathTest, MaskWithNormalBlending_IsFatalWhenStarted) {
    EXPECT_EXIT(gui_test::run_with_gui([](Rig& rig) {
                    TransitionOverlay* overlay = transition_overlay_alloc(rig.front_screen());
                    const TransitionOverlayPreset preset = mask_preset(TransitionOverlayBlendModeNormal);
                    transition_overlay_set_preset(overlay, &preset);
                    transition_overlay_show(overlay);
                    transition_overlay_start(overlay);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "TransitionOverlay: a mask needs multiply or add blending");
}

// Follows one show and hide over the clock. The row stays hidden until the 83 ms delay ends, then
// slides 3 px with an overshoot. The blink turns transparent 666 ms after 416 ms and alternates
// every 666 ms. A hide restores the sign's opacity at once and hides the overlay after 200 ms.
TEST(PauseOverlayTest, Show_DimsThePictureAndSlidesTheSignIn_HideFadesOut) {
    gui_test::run_with_gui(
        [](Rig& rig) {
            PauseOverlay* overlay = pause_overlay_alloc(rig.front_screen());
            GfxObj* obj = &pause_overlay_get_base(overlay)->base;
            EXPECT_TRUE(hidden(obj));
            (void)screen_box(rig, 0xFFFFFF);
            rig.refresh();

            pause_overlay_show(overlay, true);
            EXPECT_FALSE(hidden(obj));
            EXPECT_FALSE(gfx_timer_is_paused(overlay->mask->timer));
            EXPECT_EQ(gfx_obj_get_style(&overlay->mask->widget.base)->blend_mode, GfxBlendModeAdditive);
            rig.refresh();
            // White dimmed by 160 of 255 (95), plus the first mask frame added (1).
            EXPECT_EQ(front_rgb(rig, 5, 8), 0x606060u);

            GfxObj* image = overlay->pause_img->image;
            // 82 ms is one short of the slide's delay.
            rig.advance_in_steps(82, 1);
            EXPECT_TRUE(hidden(overlay->layout));
            rig.advance_in_steps(1, 1);
            EXPECT_FALSE(hidden(overlay->layout));
            // From 3 px above its place, past it and back.
            const GfxCoord from = gfx_obj_get_y(overlay->layout);
            GfxCoord lowest = from;
            for (int ms = 0; ms < 333; ms++) {
                rig.advance(1);
                lowest = std::max(lowest, gfx_obj_get_y(overlay->layout));
            }
            // Ends 3 px below where it started, the move from kSlideFrom to kRowY.
            EXPECT_EQ(gfx_obj_get_y(overlay->layout), from + 3);
            EXPECT_GT(lowest, from + 3);
            EXPECT_EQ(gfx_obj_get_style(image)->image_opa, GFX_OPA_COVER);
            rig.advance_in_steps(666, 1); // the blink, 416 ms after the show
            EXPECT_EQ(gfx_obj_get_style(image)->image_opa, GFX_OPA_TRANSP);
            rig.advance_in_steps(666, 1);
            EXPECT_EQ(gfx_obj_get_style(image)->image_opa, GFX_OPA_COVER);
            rig.advance_in_steps(666, 1); // and for ever
            EXPECT_EQ(gfx_obj_get_style(image)->image_opa, GFX_OPA_TRANSP);

            pause_overlay_show(overlay, false);
            // stop_animations restores full opacity as soon as the hide begins.
            EXPECT_EQ(gfx_obj_get_style(image)->image_opa, GFX_OPA_COVER);
            rig.advance_in_steps(199, 1);
            EXPECT_FALSE(hidden(obj));
            rig.advance_in_steps(1, 1);
            EXPECT_TRUE(hidden(obj));
            EXPECT_EQ(gfx_anim_count_running(), 0u);
            pause_overlay_free(overlay);
        },
        with_files({{PAUSE_OVERLAY_MASK_PATH, anim(20, 72, 16, 8)}}));
}

} // namespace
} // namespace widgets_test

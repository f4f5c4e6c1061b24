// SPDX-License-Identifier: Apache-2.0
// The Lottie animation view: frames of the Lottie service reach the display, slot overrides pass through,
// and a frame that finds the graphics lock held is skipped without holding up the service or the view's
// own calls.

#include "gui_test_fixture.h"
#include "lottie_animation.h"
#include "lottie_test_fixture.h"

#include "core/kernel.h"
#include "core/record.h"
#include "graphics/canvas.h"
#include "graphics/core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Runs `body` under the graphics lock beside the Lottie service, with the test animations on the card.
void run_with_view(const std::function<void(gui_test::Rig& rig)>& body) {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) { lottie_test::prepare_card(state_dir); };
    gui_test::run_with_gui(
        [&](gui_test::Rig& rig) {
            (void)lottie_test::start_service();
            body(rig);
            kivo_record_close(RECORD_LOTTIE);
        },
        options);
}

// Lets the service thread copy frames for `ticks`, as the GUI's other users do between their changes.
void let_frames_in(uint32_t ticks) {
    gfx_unlock();
    kivo_delay_tick(ticks);
    gfx_lock();
}

// Bytes B, G, R of the front display at (x, y).
uint32_t front_rgb(gui_test::Rig& rig, int x, int y) {
    const uint8_t* p = rig.frame(rig.front) + (static_cast<size_t>(y) * 72 + x) * 3;
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

std::vector<uint8_t> canvas_pixels(LottieAnimation* anim) {
    const uint8_t* buffer = gfx_canvas_get_buffer(anim->canvas);
    return {buffer, buffer + anim->info.canvas_buf_size};
}

// The first column of row 4 of the square animation's canvas that is more than half covered.
int square_left(const std::vector<uint8_t>& pixels) {
    for (int x = 0; x < 64; ++x) {
        if (pixels[(4 * 64 + static_cast<size_t>(x)) * 4 + 3] > 128) {
            return x;
        }
    }
    return -1;
}

TEST(LottieAnimationView, Frames_ReachTheDisplay_AndSlotOverridesPassThrough) {
    run_with_view([](gui_test::Rig& rig) {
        LottieAnimation* anim = lottie_animation_alloc(rig.front_screen());
        ASSERT_TRUE(lottie_animation_set_source(anim, "/ext/lottie/one_frame.json"));
        EXPECT_EQ(widget_get_width(lottie_animation_get_base(anim)), 8);
        EXPECT_EQ(widget_get_height(lottie_animation_get_base(anim)), 8);
        let_frames_in(50);
        rig.refresh();
        EXPECT_EQ(front_rgb(rig, 1, 3), 0xFF0000U) << "the left half is red";
        EXPECT_EQ(front_rgb(rig, 6, 3), front_rgb(rig, 20, 3)) << "the right half shows what lies behind";

        ASSERT_TRUE(lottie_animation_set_source(anim, "/ext/lottie/slot_colour.json"));
        let_frames_in(50);
        rig.refresh();
        EXPECT_EQ(front_rgb(rig, 6, 3), 0xFF0000U);
        ASSERT_TRUE(lottie_animation_override_slot(anim, R"({"square_colour":{"p":{"a":0,"k":[0,0,1,1]}}})"));
        let_frames_in(50);
        rig.refresh();
        EXPECT_EQ(front_rgb(rig, 6, 3), 0x0000FFU);

        EXPECT_FALSE(lottie_animation_set_source(anim, "/ext/lottie/none.json"));
        EXPECT_EQ(widget_get_width(lottie_animation_get_base(anim)), 0) << "nothing shown after a failure";
        lottie_animation_free(anim);
    });
}

TEST(LottieAnimationView, FrameWhileTheLockIsHeld_IsSkipped_AndTheAnimationKeepsToTheClock) {
    run_with_view([](gui_test::Rig& rig) {
        LottieAnimation* anim = lottie_animation_alloc(rig.front_screen());
        const uint32_t start = kivo_get_tick();
        ASSERT_TRUE(lottie_animation_set_source(anim, "/ext/lottie/square_60f_30fps.json"));
        let_frames_in(100);

        // WHEN this thread keeps the lock for 300 ms, as a long widget change would
        const std::vector<uint8_t> held = canvas_pixels(anim);
        kivo_delay_tick(300);
        // THEN no frame was copied, and a view call made under the lock (it waits for the service) is
        // answered within one lock time-out
        EXPECT_EQ(canvas_pixels(anim), held);
        const uint32_t before = kivo_get_tick();
        EXPECT_FALSE(lottie_animation_override_slot(anim, "{}"));
        EXPECT_LE(kivo_get_tick() - before, static_cast<uint32_t>(LOTTIE_ANIMATION_LOCK_TIMEOUT));

        // and once the lock is free the frames come where the clock puts them
        let_frames_in(40);
        const std::vector<uint8_t> after = canvas_pixels(anim);
        const double position = (kivo_get_tick() - start) * 30.0 / 1000.0;
        EXPECT_NEAR(square_left(after), position, 1.5);
        lottie_animation_free(anim);
    });
}

} // namespace

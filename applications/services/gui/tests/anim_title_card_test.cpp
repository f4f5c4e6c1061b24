// SPDX-License-Identifier: Apache-2.0
// The title card: the wave plays once with the bounce of the icon and the title, then hides again.

#include "anim_title_card.h"
#include "gui_test_fixture.h"

#include "graphics/label.h"
#include "graphics/style.h"

#include <gtest/gtest.h>

namespace gui_test {
namespace {

// The number of frames written to the wave file and played in each run.
constexpr uint32_t kWaveFrames = 32;

// The wave goes to the asset path the card loads at allocation, and an 8 × 8 icon with 6 frames
// goes to a path the test passes to set_icon.
storage_test::StorageOptions with_assets() {
    storage_test::StorageOptions options;
    options.prepare = [](const std::string& state_dir) {
        const std::string dir = state_dir + "/card/ext/apps_assets/";
        storage_test::write_host_file(dir + "gui/animations/wave_invitation_72x16.anim",
                                      anim_file_bytes(anim_header(10, 3, 72, 16, kWaveFrames)));
        storage_test::write_host_file(dir + "test/animations/icon_8x8.anim",
                                      anim_file_bytes(anim_header(10, 3, 8, 8, 6)));
    };
    return options;
}

TEST(AnimTitleCardTest, Wave_BouncesIconAndTitleThenHides) {
    run_with_gui(
        [](Rig& rig) {
            AnimTitleCard* card = anim_title_card_alloc(rig.front_screen());
            anim_title_card_set_icon(card, "/ext/apps_assets/test/animations/icon_8x8.anim");
            anim_title_card_set_title(card, "Focus");
            AnimImage* wave = card->background_anim_image;
            EXPECT_STREQ(gfx_label_get_text(card->title_label), "Focus");
            // The wave is loaded by the allocation itself yet stays hidden until it is run.
            EXPECT_TRUE(wave->is_loaded);
            EXPECT_FALSE(widget_is_visible(&wave->widget));
            EXPECT_TRUE(gfx_timer_is_paused(card->icon_anim_image->timer)) << "the icon stands still";

            // Two runs show that the wave plays again from frame 0 after it has hidden itself.
            for (int run = 0; run < 2; run++) {
                anim_title_card_run_background_anim(card);
                EXPECT_TRUE(widget_is_visible(&wave->widget));
                std::string offsets;
                for (uint32_t frame = 0; frame < kWaveFrames; frame++) {
                    rig.advance(100);
                    // Frame k is filled with byte k + 1, so after step frame the canvas must hold
                    // frame + 1.
                    ASSERT_EQ(wave->canvas_buf[0], frame + 1) << run;
                    const GfxCoord title = gfx_obj_get_style_translate_y(card->title_label);
                    // Icon and title must move together, sharing one vertical offset at every
                    // frame.
                    EXPECT_EQ(gfx_obj_get_style_translate_y(&card->icon_anim_image->widget.base), title);
                    offsets += std::to_string(title);
                }
                // One digit for each of the 32 frames: the offset rises to 2, falls to 0, then
                // bounces to 1 once more before the wave ends.
                EXPECT_EQ(offsets, "00111122111100000000000011111100") << run;
                EXPECT_FALSE(widget_is_visible(&wave->widget)) << "hidden when the wave completed";
            }
        },
        with_assets());
}

TEST(AnimTitleCardTest, IconAnim_PlaysRangeOnce) {
    run_with_gui(
        [](Rig& rig) {
            AnimTitleCard* card = anim_title_card_alloc(rig.front_screen());
            anim_title_card_set_icon(card, "/ext/apps_assets/test/animations/icon_8x8.anim");
            AnimImage* icon = card->icon_anim_image;
            // Range 2..4: frame 2 shows at once, then 3 and 4, and the player holds 4 with its
            // timer paused.
            anim_title_card_run_icon_anim(card, 2, 4);
            std::string shown = std::to_string(icon->canvas_buf[0] - 1);
            for (int i = 0; i < 4; i++) {
                rig.advance(100);
                shown += std::to_string(icon->canvas_buf[0] - 1);
            }
            EXPECT_EQ(shown, "23444");
            EXPECT_TRUE(gfx_timer_is_paused(icon->timer));
        },
        with_assets());
}

// Without the wave file the card must still allocate, run and free, leaving no child on the
// screen.
TEST(AnimTitleCardTest, MissingWave_CardStillWorks) {
    run_with_gui([](Rig& rig) {
        AnimTitleCard* card = anim_title_card_alloc(rig.front_screen());
        EXPECT_FALSE(card->background_anim_image->is_loaded);
        anim_title_card_run_background_anim(card);
        rig.advance(100);
        anim_title_card_free(card);
        EXPECT_EQ(gfx_obj_get_child_count(&rig.front_screen()->base), 0u);
    });
}

} // namespace
} // namespace gui_test

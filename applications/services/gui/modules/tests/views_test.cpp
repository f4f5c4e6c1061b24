// SPDX-License-Identifier: Apache-2.0
// The smaller views: progress bar, QR code card and title card.

#include "gui_test_fixture.h"
#include "progress_bar.h"
#include "qr_code.h"
#include "title_card.h"

#include "graphics/label.h"
#include "graphics/qrcode.h"

#include <gtest/gtest.h>

#include <string>

namespace gui_test {
namespace {

// Checks three small widgets inside run_with_gui: the progress bar's fill width against its value
// and its colours on the front frame, the QR card's padded size and its refusal of data too large
// to encode, and the title card's white title with the icon-title gap and centring.
TEST(ProgressBarTest, Fill_IsThatShareOfTheTrack) {
    run_with_gui([](Rig& rig) {
        ProgressBar* bar = progress_bar_alloc(rig.front_screen());
        widget_set_size(progress_bar_get_base(bar), 60, 4);
        struct Case {
            uint8_t value;
            GfxCoord width;
        };
        // The fill is value percent of the 60-pixel track, so 50 gives 30; 255 must stay at the
        // full 60.
        for (const Case& c : {Case{0, 0}, Case{50, 30}, Case{100, 60}, Case{255, 60}}) {
            progress_bar_set_value(bar, c.value);
            // The layout is updated so the width read reflects the new value.
            gfx_obj_update_layout(bar->fill);
            EXPECT_EQ(gfx_obj_get_width(bar->fill), c.width) << int(c.value);
            EXPECT_EQ(gfx_obj_get_height(bar->fill), 4);
        }
        // Drawn on the front: the gradient fill over the dark track.
        progress_bar_set_value(bar, 50);
        rig.refresh();
        // Front frames hold three bytes per pixel in rows of 72 pixels. This is pixel (0, 0),
        // inside the fill.
        const uint8_t* left = rig.frame(rig.front) + (0 * 72 + 0) * 3;
        // Pixel (59, 0) is the track's last column, beyond the 30-pixel fill.
        const uint8_t* right = rig.frame(rig.front) + (0 * 72 + 59) * 3;
        EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{0x24, 0x42, 0x10}));
        EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{0x33, 0x33, 0x33}));
    });
}

TEST(QRCodeTest, Card_WrapsTheCodeAndRefusesTooMuchData) {
    run_with_gui([](Rig& rig) {
        QRCode* qr = qr_code_alloc(rig.back_screen());
        qr_code_set_size(qr, 33);
        EXPECT_TRUE(qr_code_set_data(qr, "https://vorn.example/wifi"));
        EXPECT_GT(gfx_qrcode_get_module_count(qr->qr), 0u);
        // The card is the code's 33 pixels plus 4 pixels of padding on each side.
        EXPECT_EQ(widget_get_width(qr_code_get_base(qr)), 33 + 2 * 4); // the back card's padding
        EXPECT_EQ(widget_get_height(qr_code_get_base(qr)), 33 + 2 * 4);
        // 8000 bytes is more than the code can hold: the call returns false, the code is left with
        // no modules, and one line is logged under "QRCode".
        EXPECT_FALSE(qr_code_set_data(qr, std::string(8000, 'x').c_str()));
        EXPECT_EQ(gfx_qrcode_get_module_count(qr->qr), 0u);
        EXPECT_EQ(logged("QRCode").size(), 1u);
    });
}

TEST(TitleCardTest, IconAndWhiteTitle_CentredTogether) {
    run_with_gui([](Rig& rig) {
        TitleCard* card = title_card_alloc(rig.front_screen());
        title_card_set_icon(card, "/ext/apps_assets/none/images/missing_9x9.bin");
        title_card_set_title(card, "Focus");
        EXPECT_STREQ(gfx_label_get_text(card->title_label), "Focus");
        EXPECT_EQ(gfx_obj_get_style_text_color(card->title_label).red, 0xFF);
        gfx_obj_update_layout(card->title_label);
        GfxArea icon;
        GfxArea title;
        gfx_obj_get_coords(&card->icon->widget.base, &icon);
        gfx_obj_get_coords(card->title_label, &title);
        // This counts the pixels strictly between the icon's right edge and the title's left edge.
        EXPECT_EQ(title.x1 - icon.x2 - 1, 2);   // the front's gap
        EXPECT_NEAR(icon.x1, 71 - title.x2, 1); // the pair sits in the middle
    });
}

} // namespace
} // namespace gui_test

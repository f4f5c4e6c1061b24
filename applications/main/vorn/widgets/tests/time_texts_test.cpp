// SPDX-License-Identifier: Apache-2.0
// The texts that show lengths and remaining times: the interval overview, the front timer label and the
// back display's timer card, with the overview's highlight and the label's blink at zero.

#include "overview_label.h"
#include "timer_card_i.h"
#include "timer_label.h"
#include "widgets_test_fixture.h"

#include "lvgl_addons/fonts.h"

#include "graphics/color.h"
#include "graphics/label.h"
#include "graphics/style.h"

#include <gtest/gtest.h>

namespace widgets_test {
namespace {

using gui_test::Rig;

// Reads the colour the label's style resolves to as 0xRRGGBB, so the cases below compare plain
// numbers.
uint32_t text_rgb(GfxObj* label) {
    return gfx_color_to_hex(gfx_obj_get_style(label)->text_color);
}

// Lengths are in minutes: under an hour they read as "Nm", whole hours as "Nh", and the rest as
// hours with two-digit minutes, as 605 = 10 × 60 + 5 gives "10:05"; zero still reads "0m".
TEST(OverviewLabelTest, Intervals_ReadAsMinutesHoursOrBoth) {
    struct Case {
        uint32_t work, rest;
        const char* work_text;
        const char* rest_text;
    };
    const Case cases[] = {
        {25, 5, "25m", "5m"},
        {59, 0, "59m", "0m"},
        {90, 60, "1:30", "1h"},
        {120, 605, "2h", "10:05"},
    };
    // One label serves every case, so each call must replace both bottom texts, as "1:30" giving
    // way to "2h" in the work column.
    gui_test::run_with_gui([&](Rig& rig) {
        OverviewLabel* label = overview_label_alloc(rig.front_screen());
        // The captions are set at allocation, before any interval has been given.
        EXPECT_STREQ(gfx_label_get_text(label->columns[0].top_label), "WORK");
        EXPECT_STREQ(gfx_label_get_text(label->columns[1].top_label), "REST");
        for (const Case& c : cases) {
            overview_label_set_intervals(label, c.work, c.rest);
            EXPECT_STREQ(gfx_label_get_text(label->columns[0].bottom_label), c.work_text) << c.work;
            EXPECT_STREQ(gfx_label_get_text(label->columns[1].bottom_label), c.rest_text) << c.rest;
        }
        overview_label_free(label);
    });
}

// The highlight runs by itself from allocation, with no interval ever set: work from 250 ms until
// past 1000, rest from 1250 until past 2000, both dim by 2250 and still dim at 5000.
TEST(OverviewLabelTest, Columns_LightUpOneAfterTheOther) {
    // The dim colour of an unlit column; lit top texts are red for work and green for rest, with
    // white bottom texts.
    constexpr uint32_t kGrey = 0x3F444D;
    struct Moment {
        uint32_t at_ms;
        uint32_t work_top, work_bottom, rest_top, rest_bottom;
    };
    const Moment moments[] = {
        {0, kGrey, kGrey, kGrey, kGrey},          {250, 0xFF0000, 0xFFFFFF, kGrey, kGrey},
        {1000, 0xFF0000, 0xFFFFFF, kGrey, kGrey}, // held 750 ms; the rest column starts now
        {1250, kGrey, kGrey, 0x13F562, 0xFFFFFF}, {2000, kGrey, kGrey, 0x13F562, 0xFFFFFF},
        {2250, kGrey, kGrey, kGrey, kGrey},       {5000, kGrey, kGrey, kGrey, kGrey},
    };
    gui_test::run_with_gui([&](Rig& rig) {
        OverviewLabel* label = overview_label_alloc(rig.front_screen());
        uint32_t now = 0;
        // Moments must be listed in rising order, or the unsigned difference wraps into a huge
        // advance.
        for (const Moment& m : moments) {
            rig.advance_in_steps(m.at_ms - now, 1);
            now = m.at_ms;
            EXPECT_EQ(text_rgb(label->columns[0].top_label), m.work_top) << m.at_ms;
            EXPECT_EQ(text_rgb(label->columns[0].bottom_label), m.work_bottom) << m.at_ms;
            EXPECT_EQ(text_rgb(label->columns[1].top_label), m.rest_top) << m.at_ms;
            EXPECT_EQ(text_rgb(label->columns[1].bottom_label), m.rest_bottom) << m.at_ms;
        }
        overview_label_free(label);
    });
}

// Under an hour the main text is minutes and seconds and the seconds label is hidden; from an hour
// on it is hours and minutes with the seconds in their own label, and from 36000 s the condensed
// font is used, while 35999 s (9 h 59 min 59 s) still uses the regular one.
TEST(TimerLabelTest, Time_FormatAndFontFollowTheLength) {
    struct Case {
        uint32_t time_s;
        const char* main;
        const char* seconds; // null: hidden
        const GfxFont* font;
    };
    const Case cases[] = {
        {3599, "59:59", nullptr, &lv_font_ark_numerals_regular_10},
        {3600, "1:00", "00", &lv_font_ark_numerals_regular_10},
        {35999, "9:59", "59", &lv_font_ark_numerals_regular_10},
        {36000, "10:00", "00", &lv_font_ark_numerals_condensed_10},
        {65, "01:05", nullptr, &lv_font_ark_numerals_regular_10}, // back below an hour
    };
    gui_test::run_with_gui([&](Rig& rig) {
        TimerLabel* label = timer_label_alloc(rig.front_screen());
        EXPECT_STREQ(gfx_label_get_text(label->bottom_label), "LEFT");
        for (const Case& c : cases) {
            timer_label_set_time(label, c.time_s);
            EXPECT_STREQ(gfx_label_get_text(label->main_label), c.main) << c.time_s;
            // The seconds label must be visible exactly when a seconds text is expected, so the
            // last case checks that it hides again.
            EXPECT_EQ(gfx_obj_has_flag(label->seconds_label, GfxObjFlagHidden), c.seconds == nullptr)
                << c.time_s;
            if (c.seconds != nullptr) {
                EXPECT_STREQ(gfx_label_get_text(label->seconds_label), c.seconds) << c.time_s;
            }
            EXPECT_EQ(gfx_obj_get_style(label->main_label)->text_font, c.font) << c.time_s;
        }
        timer_label_free(label);
    });
}

TEST(TimerLabelTest, Zero_BlinksThreeTimes) {
    gui_test::run_with_gui([](Rig& rig) {
        TimerLabel* label = timer_label_alloc(rig.front_screen());
        // The blink is read from the opacity of the label's base object, not of its main text.
        GfxObj* obj = &timer_label_get_base(label)->base;
        timer_label_set_time(label, 1);
        // A full second at 1 s left, taken in one step.
        rig.advance(1000);
        EXPECT_EQ(gfx_obj_get_style(obj)->opa, GFX_OPA_COVER); // no blink before zero
        timer_label_set_time(label, 0);
        EXPECT_STREQ(gfx_label_get_text(label->main_label), "00:00");
        // (ms from the call, opacity): 500 ms wait, then 166 ms down and 166 ms up, three times.
        const std::pair<uint32_t, GfxOpa> moments[] = {{499, 255}, {666, 0},    {832, 255}, {998, 0},
                                                       {1330, 0},  {1496, 255}, {3000, 255}};
        // Traced: the first fade reaches 0 at 666 and is back at 832, the second bottoms at 998,
        // the third at 1330 and is back at 1496; at 3000 it is still opaque, so no fourth blink
        // follows.
        uint32_t now = 0;
        for (const auto& [at, opa] : moments) {
            rig.advance_in_steps(at - now, 1);
            now = at;
            EXPECT_EQ(gfx_obj_get_style(obj)->opa, opa) << at;
        }
        timer_label_free(label);
    });
}

TEST(TimerCardTest, TimeAndVisibility) {
    struct Case {
        uint32_t time_s;
        const char* text;
    };
    // From an hour on an hours field is added without padding: 45296 s is 12 h, 34 min and 56 s.
    const Case cases[] = {{0, "00:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {45296, "12:34:56"}};
    gui_test::run_with_gui([&](Rig& rig) {
        // The card is built on the back screen and given the front display for its mirror.
        TimerCard* card = timer_card_alloc_for(rig.back_screen(), rig.front);
        for (const Case& c : cases) {
            timer_card_set_time(card, c.time_s);
            EXPECT_STREQ(gfx_label_get_text(card->bottom_timer_text), c.text) << c.time_s;
        }
        EXPECT_STREQ(gfx_label_get_text(card->top_static_text), "ACTIVE");
        EXPECT_STREQ(gfx_label_get_text(card->bottom_static_text), "LEFT");
        GfxObj* header[] = {&card->left_image->widget.base, card->top_static_text,
                            &card->right_image->widget.base};
        GfxObj* time[] = {card->bottom_timer_text, card->bottom_static_text};
        // Each pass sets the header and the time to opposite states, so both groups are seen shown
        // and hidden and neither call touches the other group; hiding is by transparent opacity,
        // not the hidden flag.
        for (const bool show : {false, true}) {
            timer_card_show_header(card, show);
            timer_card_show_time(card, !show);
            for (GfxObj* obj : header) {
                EXPECT_EQ(gfx_obj_get_style(obj)->opa, show ? GFX_OPA_COVER : GFX_OPA_TRANSP);
            }
            for (GfxObj* obj : time) {
                EXPECT_EQ(gfx_obj_get_style(obj)->opa, show ? GFX_OPA_TRANSP : GFX_OPA_COVER);
            }
        }
        timer_card_free(card);
    });
}

} // namespace
} // namespace widgets_test

// SPDX-License-Identifier: Apache-2.0
#include "vorn_pages.h"

#include "overview_label.h"
#include "progress_view.h"
#include "timer_bar.h"
#include "timer_card_i.h"
#include "timer_label.h"

#include "graphics/graphics.h"

namespace gallery {
namespace {

using gui_test::Rig;

constexpr const char* kBarPath = "/ext/apps_assets/vorn/animations/progress_bar_vorn_71x1.anim";

Color argb(uint32_t value) {
    Color c = {};
    c.value = value;
    return c;
}

TimerCard* card_at_bottom(Rig& rig) {
    (void)gfx_display_refresh_now(rig.front);
    TimerCard* card = timer_card_alloc_for(rig.back_screen(), rig.front);
    widget_set_align(timer_card_get_base(card), AlignBottomMid);
    return card;
}

} // namespace

// A quarter of a second in: the work column lit; the card shows the header and the time.
void build_vorn_overview(Rig& rig) {
    OverviewLabel* label = overview_label_alloc(rig.front_screen());
    overview_label_set_intervals(label, 25, 5);
    TimerCard* card = card_at_bottom(rig);
    timer_card_set_time(card, 25 * 60);
}

// An hour and a half left, the bar at 60 % on its first frame; the card without its header.
void build_vorn_timer(Rig& rig) {
    TimerLabel* label = timer_label_alloc(rig.front_screen());
    timer_label_set_time(label, 5445);
    widget_set_align(timer_label_get_base(label), AlignBottomRight);
    widget_set_pos(timer_label_get_base(label), -2, 0);
    TimerBar* bar = timer_bar_alloc(rig.front_screen());
    const TimerBarPreset preset = {.file_path = kBarPath, .trough_color = argb(0xFF4A0000)};
    timer_bar_set_preset(bar, &preset);
    widget_set_pos(timer_bar_get_base(bar), 1, 0);
    timer_bar_set_value(bar, 0.6f);
    TimerCard* card = card_at_bottom(rig);
    timer_card_show_header(card, false);
    timer_card_set_time(card, 5445);
}

// Two of four phases done, the growth settled, the next phase mid-blink; the card without its time.
void build_vorn_progress(Rig& rig) {
    ProgressView* view = progress_view_alloc(rig.front_screen());
    progress_view_set_progress(view, 2, 4);
    TimerCard* card = card_at_bottom(rig);
    timer_card_show_time(card, false);
}

} // namespace gallery

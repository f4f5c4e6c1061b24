// SPDX-License-Identifier: Apache-2.0
#include "vorn_pages.h"

#include "overview_label.h"
#include "progress_view.h"
#include "timer_bar.h"
#include "timer_card_i.h"
#include "timer_label.h"

#include "graphics/graphics.h"

#include <storage_test_fixture.h>

#include <vector>

namespace gallery {
namespace {

using gui_test::Rig;

constexpr const char* kBarPath = "/ext/apps_assets/vorn/animations/progress_bar_vorn_71x1.anim";

// A 1-bit ".bin" image: '#' in `rgb`, anything else clear.
std::string bin_1bit(const std::vector<std::string>& rows, uint32_t rgb) {
    const uint16_t w = static_cast<uint16_t>(rows[0].size());
    const uint16_t h = static_cast<uint16_t>(rows.size());
    const uint16_t stride = static_cast<uint16_t>((w + 7) / 8);
    std::string out = {
        0x19, 0x07, 0, 0, static_cast<char>(w), 0, static_cast<char>(h), 0, static_cast<char>(stride),
        0,    0,    0};
    out += std::string{
        0,     0, 0, 0, static_cast<char>(rgb), static_cast<char>(rgb >> 8), static_cast<char>(rgb >> 16),
        '\xFF'};
    for (const std::string& row : rows) {
        std::string bits(stride, '\0');
        for (uint16_t x = 0; x < w; x++) {
            if (row[x] == '#') {
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out += bits;
    }
    return out;
}

const std::vector<std::string> kTick = {
    ".....#", "....##", "#..##.", "####..", ".##...",
};
const std::vector<std::string> kIndicatorLeft = {
    "..........................#.", ".......................#..##.", "....................#..##...",
    ".################..#..##....", "....................#..##...",  ".......................#..##.",
    "..........................#.",
};

std::vector<std::string> mirrored(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        out.emplace_back(row.rbegin(), row.rend());
    }
    return out;
}

// 60 frames of a red bar brightening to the right with a light moving along it.
std::string bar_anim() {
    constexpr uint32_t kFrames = 60;
    std::string out = gui_test::anim_file_bytes(gui_test::anim_header(30, 3, 71, 1, kFrames));
    const size_t header = out.size() - kFrames * 71 * 3;
    for (uint32_t f = 0; f < kFrames; f++) {
        for (uint32_t x = 0; x < 71; x++) {
            const bool light = x == f * 71 / kFrames;
            char* px = &out[header + (f * 71 + x) * 3];
            px[0] = static_cast<char>(light ? 0x80 : 0x10); // B, G, R
            px[1] = static_cast<char>(light ? 0x80 : 0x10);
            px[2] = static_cast<char>(light ? 0xFF : 0x60 + x * 2);
        }
    }
    return out;
}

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

void write_vorn_files(const std::string& state_dir) {
    const std::string card = state_dir + "/card";
    storage_test::write_host_file(card + PROGRESS_VIEW_TICK_PATH, bin_1bit(kTick, 0xFF2020));
    storage_test::write_host_file(card + TIMER_CARD_LEFT_IMAGE_PATH, bin_1bit(kIndicatorLeft, 0x000000));
    storage_test::write_host_file(card + TIMER_CARD_RIGHT_IMAGE_PATH,
                                  bin_1bit(mirrored(kIndicatorLeft), 0x000000));
    storage_test::write_host_file(card + kBarPath, bar_anim());
}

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

// SPDX-License-Identifier: Apache-2.0
// Rendering cost of a representative status screen on both displays, with the themes:
//   front (72 × 16, RGB888): the status text, a countdown and a 16 × 16 animation area;
//   back (160 × 80, L8): a title, three labels, a progress bar and an icon.
// Two cases, each one frame pair (both displays refreshed): a full redraw, and a frame in which only the
// animation area changed (its canvas gets the next frame, as the animation player does after a read).
// Goals: a full redraw within 300 000 instructions, an animated frame within 50 000.
//
// Time per frame pair:   ./vorn bench bench_graphics
// Instructions per pair: valgrind --tool=callgrind --toggle-collect='*bench_full_frame_pair*'
//                          --toggle-collect='*bench_animated_frame_pair*' bench_graphics --frames=100
//                        callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep bench_
// (each function ran 100 times: its inclusive count / 100 is the cost of one frame pair).

#include "graphics/graphics.h"
#include "lvgl_addons/fonts.h"
#include "lvgl_addons/themes.h"

#include <device_test.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kAnimSide = 16;
constexpr int kAnimFrames = 8;

struct StatusScreen {
    GfxDisplay* front;
    GfxDisplay* back;
    GfxObj* anim_canvas;
    std::vector<uint8_t> front_buffer = std::vector<uint8_t>(72 * 16 * 3);
    std::vector<uint8_t> back_buffer = std::vector<uint8_t>(160 * 80);
    std::vector<uint8_t> anim_buffer = std::vector<uint8_t>(kAnimSide * kAnimSide * 3);
    std::vector<uint8_t> frames = std::vector<uint8_t>(kAnimFrames * kAnimSide * kAnimSide * 3);
    int next_frame = 0;
};

uint32_t g_tick;
uint32_t tick() {
    return g_tick;
}

void flush(GfxDisplay* display, const GfxArea*, uint8_t*) {
    gfx_display_flush_ready(display);
}

// A 12 × 12 battery icon, 1 bit a pixel.
const uint8_t kIcon[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x3F,
                         0xC0, 0x20, 0x40, 0x2F, 0x40, 0x2F, 0x40, 0x2F, 0x40, 0x2F, 0x40,
                         0x2F, 0x40, 0x2F, 0x40, 0x20, 0x40, 0x3F, 0xC0, 0x00, 0x00};
const GfxImageDsc kIconDsc = {GfxColorFormatI1, 12, 12, 2, kIcon, sizeof(kIcon)};

GfxObj* add_label(GfxObj* parent, const char* text, const GfxFont* font, GfxCoord x, GfxCoord y) {
    GfxObj* label = gfx_label_create(parent);
    gfx_label_set_text(label, text);
    if (font) {
        gfx_obj_set_style_text_font(label, font, GfxPartMain);
    }
    gfx_obj_set_pos(label, x, y);
    return label;
}

void build(StatusScreen& s) {
    s.front = gfx_display_create(72, 16, GfxColorFormatRgb888);
    s.back = gfx_display_create(160, 80, GfxColorFormatL8);
    gfx_display_set_buffer(s.front, s.front_buffer.data(), static_cast<uint32_t>(s.front_buffer.size()));
    gfx_display_set_buffer(s.back, s.back_buffer.data(), static_cast<uint32_t>(s.back_buffer.size()));
    gfx_display_set_flush_cb(s.front, flush);
    gfx_display_set_flush_cb(s.back, flush);
    gfx_display_set_theme(s.front, theme_front_get());
    gfx_display_set_theme(s.back, theme_back_get());

    GfxObj* front = gfx_display_get_screen_active(s.front);
    GfxObj* status = add_label(front, "Focus", nullptr, 1, 1);
    gfx_obj_set_style_text_color(status, gfx_color_white(), GfxPartMain);
    GfxObj* countdown = add_label(front, "24:59", &lv_font_ark_numerals_regular_10, 1, 8);
    gfx_obj_set_style_text_color(countdown, gfx_color_hex(0x16A34A), GfxPartMain);
    s.anim_canvas = gfx_canvas_create(front);
    gfx_canvas_set_buffer(s.anim_canvas, s.anim_buffer.data(), kAnimSide, kAnimSide, GfxColorFormatRgb888);
    gfx_obj_align(s.anim_canvas, GfxAlignRightMid, 0, 0);
    for (size_t i = 0; i < s.frames.size(); i++) {
        s.frames[i] = static_cast<uint8_t>(i * 37 + i / 48);
    }

    GfxObj* back = gfx_display_get_screen_active(s.back);
    add_label(back, "Status timer", nullptr, 4, 2);
    add_label(back, "Work 25 min", nullptr, 4, 18);
    add_label(back, "Rest 5 min", nullptr, 4, 30);
    add_label(back, "Cycles 2/4", &lv_font_tiny5_8, 4, 44);
    GfxObj* bar = gfx_bar_create(back);
    gfx_obj_set_size(bar, 120, 8);
    gfx_obj_set_pos(bar, 4, 62);
    gfx_bar_set_value(bar, 35);
    GfxObj* icon = gfx_image_create(back);
    gfx_image_set_src_dsc(icon, &kIconDsc);
    gfx_obj_align(icon, GfxAlignTopRight, -16, 2);

    gfx_display_refresh_now(s.front);
    gfx_display_refresh_now(s.back);
}

// One frame pair in each case; kept out of line so callgrind can collect exactly these.
__attribute__((noinline)) void bench_full_frame_pair(StatusScreen& s) {
    gfx_display_invalidate(s.front, nullptr);
    gfx_display_invalidate(s.back, nullptr);
    gfx_display_refresh_now(s.front);
    gfx_display_refresh_now(s.back);
}

__attribute__((noinline)) void bench_animated_frame_pair(StatusScreen& s) {
    const size_t frame_size = s.anim_buffer.size();
    std::memcpy(s.anim_buffer.data(), s.frames.data() + s.next_frame * frame_size, frame_size);
    s.next_frame = (s.next_frame + 1) % kAnimFrames;
    gfx_obj_invalidate(s.anim_canvas);
    gfx_display_refresh_now(s.front);
    gfx_display_refresh_now(s.back);
}

StatusScreen* g_screen;

void BM_FullRedrawFramePair(benchmark::State& state) {
    for (auto _ : state) {
        bench_full_frame_pair(*g_screen);
    }
}
BENCHMARK(BM_FullRedrawFramePair)->Unit(benchmark::kMicrosecond);

void BM_AnimatedFramePair(benchmark::State& state) {
    for (auto _ : state) {
        bench_animated_frame_pair(*g_screen);
    }
}
BENCHMARK(BM_AnimatedFramePair)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    int frames = 0;
    if (argc == 2 && std::strncmp(argv[1], "--frames=", 9) == 0) {
        frames = std::atoi(argv[1] + 9);
    } else {
        benchmark::Initialize(&argc, argv);
    }
    host_test::DeviceOptions options;
    options.clock = kern::Clock::Real;
    options.log_level = KivoLogLevelNone;
    host_test::run_device(
        [&] {
            gfx_init(tick);
            gfx_lock();
            StatusScreen screen;
            build(screen);
            g_screen = &screen;
            if (frames > 0) {
                for (int i = 0; i < frames; i++) {
                    bench_full_frame_pair(screen);
                }
                for (int i = 0; i < frames; i++) {
                    bench_animated_frame_pair(screen);
                }
                std::printf("%d full and %d animated frame pairs drawn\n", frames, frames);
            } else {
                benchmark::RunSpecifiedBenchmarks();
            }
            gfx_unlock();
            gfx_deinit();
        },
        options);
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// A whole frame pair, from a widget change to both panels' streams, as the GUI thread and the display
// services do it: render both displays, flush (the front frame copied and encoded into the LED drivers'
// stream, the back frame packed to 4-bit pairs). The screen is the status screen of bench_graphics:
//   front: the status text, a countdown and a 16 × 16 animation area;
//   back:  a title, three labels, a progress bar and an icon.
// Two cases:
//   full:   every pixel of both displays drawn again (a new screen);
//   change: the countdown and the progress bar move on (a status second).
// Goal: a full frame pair within 250 000 instructions.
//
// Time per frame pair:   ./vorn bench bench_display
// Instructions per pair: bench/bench_display_callgrind.sh (callgrind on the release build)

#include "bench_display.h"

#include "back_display_i.h"
#include "front_display.h"
#include "led_encoder.h"
#include "lvgl_addons/fonts.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace bench_display {

namespace {

constexpr int kAnimSide = 16;

// What the display services keep: the front's copy of the frame and its stream, the back's packed frame.
struct Streams {
    uint16_t index_lut[LED_DRIVER_STREAM_POSITIONS];
    uint16_t gamma_lut[256];
    uint8_t front_copy[FRONT_DISPLAY_FRAME_SIZE];
    uint8_t front_stream[LED_DRIVER_FRAME_BYTES];
    uint8_t back_packed[BACK_DISPLAY_FRAME_SIZE];
};

struct StatusScreen {
    GfxObj* countdown;
    GfxObj* bar;
    uint8_t anim_buffer[kAnimSide * kAnimSide * 3];
    bool odd;
};

Streams g_streams;
StatusScreen* g_status;

// A 12 × 12 battery icon, 1 bit a pixel.
const uint8_t kIcon[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x3F,
                         0xC0, 0x20, 0x40, 0x2F, 0x40, 0x2F, 0x40, 0x2F, 0x40, 0x2F, 0x40,
                         0x2F, 0x40, 0x2F, 0x40, 0x20, 0x40, 0x3F, 0xC0, 0x00, 0x00};
const GfxImageDsc kIconDsc = {GfxColorFormatI1, 12, 12, 2, kIcon, sizeof(kIcon)};

// front_display_draw copies the frame; the service encodes it.
void flush_front(GfxDisplay* display, const GfxArea*, uint8_t* buffer) {
    std::memcpy(g_streams.front_copy, buffer, sizeof(g_streams.front_copy));
    led_driver_encode_buffer(g_streams.front_stream, g_streams.front_copy, g_streams.index_lut,
                             g_streams.gamma_lut);
    benchmark::DoNotOptimize(g_streams.front_stream);
    gfx_display_flush_ready(display);
}

// back_display_draw packs the frame in the caller's thread.
void flush_back(GfxDisplay* display, const GfxArea*, uint8_t* buffer) {
    back_display_pack(buffer, g_streams.back_packed);
    benchmark::DoNotOptimize(g_streams.back_packed);
    gfx_display_flush_ready(display);
}

GfxObj* add_label(GfxObj* parent, const char* text, const GfxFont* font, GfxCoord x, GfxCoord y) {
    GfxObj* label = gfx_label_create(parent);
    gfx_label_set_text(label, text);
    if (font != nullptr) {
        gfx_obj_set_style_text_font(label, font, GfxPartMain);
    }
    gfx_obj_set_pos(label, x, y);
    return label;
}

StatusScreen& status() {
    if (g_status != nullptr) {
        return *g_status;
    }
    static StatusScreen s;
    front_display_index_lut_generate(g_streams.index_lut);
    front_display_gamma_lut_generate(g_streams.gamma_lut, FRONT_DISPLAY_GAMMA, 100);
    Screens& d = screens();
    gfx_display_set_flush_cb(d.front, flush_front);
    gfx_display_set_flush_cb(d.back, flush_back);

    GfxObj* front = gfx_display_get_screen_active(d.front);
    GfxObj* text = add_label(front, "Focus", nullptr, 1, 1);
    gfx_obj_set_style_text_color(text, gfx_color_white(), GfxPartMain);
    s.countdown = add_label(front, "24:59", &lv_font_ark_numerals_regular_10, 1, 8);
    gfx_obj_set_style_text_color(s.countdown, gfx_color_hex(0x16A34A), GfxPartMain);
    for (size_t i = 0; i < sizeof(s.anim_buffer); i++) {
        s.anim_buffer[i] = static_cast<uint8_t>(i * 37 + i / 48);
    }
    GfxObj* anim = gfx_canvas_create(front);
    gfx_canvas_set_buffer(anim, s.anim_buffer, kAnimSide, kAnimSide, GfxColorFormatRgb888);
    gfx_obj_align(anim, GfxAlignRightMid, 0, 0);

    GfxObj* back = gfx_display_get_screen_active(d.back);
    add_label(back, "Status timer", nullptr, 4, 2);
    add_label(back, "Work 25 min", nullptr, 4, 18);
    add_label(back, "Rest 5 min", nullptr, 4, 30);
    add_label(back, "Cycles 2/4", &lv_font_tiny5_8, 4, 44);
    s.bar = gfx_bar_create(back);
    gfx_obj_set_size(s.bar, 120, 8);
    gfx_obj_set_pos(s.bar, 4, 62);
    gfx_bar_set_value(s.bar, 35);
    GfxObj* icon = gfx_image_create(back);
    gfx_image_set_src_dsc(icon, &kIconDsc);
    gfx_obj_align(icon, GfxAlignTopRight, -16, 2);

    gfx_display_refresh_now(d.front);
    gfx_display_refresh_now(d.back);
    g_status = &s;
    return s;
}

__attribute__((noinline)) void bench_measured_frame_pair_full(StatusScreen& s) {
    (void)s;
    gfx_display_invalidate(screens().front, nullptr);
    gfx_display_invalidate(screens().back, nullptr);
    gfx_display_refresh_now(screens().front);
    gfx_display_refresh_now(screens().back);
}

__attribute__((noinline)) void bench_measured_frame_pair_change(StatusScreen& s) {
    s.odd = !s.odd;
    gfx_label_set_text(s.countdown, s.odd ? "24:58" : "24:59");
    gfx_bar_set_value(s.bar, s.odd ? 36 : 35);
    gfx_display_refresh_now(screens().front);
    gfx_display_refresh_now(screens().back);
}

void BM_FramePairFull(benchmark::State& state) {
    StatusScreen& s = status();
    for (auto _ : state) {
        bench_measured_frame_pair_full(s);
    }
}
BENCHMARK(BM_FramePairFull)->Unit(benchmark::kMicrosecond);

void BM_FramePairChange(benchmark::State& state) {
    StatusScreen& s = status();
    for (auto _ : state) {
        bench_measured_frame_pair_change(s);
    }
}
BENCHMARK(BM_FramePairChange)->Unit(benchmark::kMicrosecond);

const bool g_frame_pair_loop = add_loop("frame pair", [](int frames) {
    StatusScreen& s = status();
    for (int i = 0; i < frames; ++i) {
        bench_measured_frame_pair_full(s);
    }
    for (int i = 0; i < frames; ++i) {
        bench_measured_frame_pair_change(s);
    }
});

} // namespace

} // namespace bench_display

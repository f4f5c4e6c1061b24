// SPDX-License-Identifier: Apache-2.0
// Encoding a frame of the front display into the LED drivers' stream (13 824 bytes), for two pictures:
//   status: a coloured label and a progress bar on black, as the status timer shows it;
//   black:  an all-black frame (the display between screens).
// Goals: a status frame within 50 000 instructions, a black frame within 15 000.
//
// Time per frame:         ./vorn bench bench_display
// Instructions per frame: bench/bench_display_callgrind.sh (callgrind on the release build)

#include "bench_display.h"

#include "front_display.h"
#include "led_encoder.h"
#include "lvgl_addons/fonts.h"
#include "lvgl_addons/themes.h"

#include <device_test.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace bench_display {

namespace {

// Never written here, so the tick the graphics library reads stays at zero for the whole run.
uint32_t g_tick;
uint32_t tick() {
    return g_tick;
}

// Does no output and only reports the flush as done, so a refresh costs rendering alone.
void flush(GfxDisplay* display, const GfxArea*, uint8_t*) {
    gfx_display_flush_ready(display);
}

// A function-local static, so loops registered from static initialisers in other source files find
// it constructed whatever the initialisation order.
std::vector<std::pair<const char*, void (*)(int)>>& loops() {
    static std::vector<std::pair<const char*, void (*)(int)>> all;
    return all;
}

// Set in main inside the device before any case or loop runs; screens() dereferences it without a
// check.
Screens* g_screens;

// ---- Front frame encoding -------------------------------------------------------------------------------

struct Encoder {
    // The lookup tables are built once, the two source frames are fixed, and one output buffer is
    // overwritten by every encode.
    uint16_t index_lut[LED_DRIVER_STREAM_POSITIONS];
    uint16_t gamma_lut[256];
    uint8_t status_frame[FRONT_DISPLAY_FRAME_SIZE];
    uint8_t black_frame[FRONT_DISPLAY_FRAME_SIZE];
    uint8_t out[LED_DRIVER_FRAME_BYTES];
};

// Points at the static Encoder in set_up_encoder; it stays null until that runs.
Encoder* g_encoder;

// The status picture, rendered by the graphics library with the front theme.
void render_status(Encoder& encoder) {
    // Adds a label and a bar to the front's active screen and refreshes at once so the front
    // buffer holds the picture. It then copies the buffer and deletes both objects, leaving the
    // screen empty for other cases.
    GfxObj* screen = gfx_display_get_screen_active(screens().front);
    GfxObj* label = gfx_label_create(screen);
    gfx_label_set_text(label, "Busy");
    gfx_obj_set_style_text_color(label, gfx_color_hex(0xDC2626), GfxPartMain);
    gfx_obj_set_pos(label, 2, 1);
    GfxObj* bar = gfx_bar_create(screen);
    gfx_obj_set_size(bar, 68, 4);
    gfx_obj_set_pos(bar, 2, 11);
    gfx_obj_set_style_bg_color(bar, gfx_color_hex(0x16A34A), GfxPartIndicator);
    gfx_bar_set_value(bar, 60);
    gfx_display_refresh_now(screens().front);
    std::memcpy(encoder.status_frame, screens().front_buffer, sizeof(encoder.status_frame));
    gfx_obj_delete(label);
    gfx_obj_delete(bar);
}

// Kept out of line and prefixed bench_measured_ so callgrind collects exactly this call.
// DoNotOptimize keeps the encoded output from being discarded.
__attribute__((noinline)) void bench_measured_encode_status_frame(Encoder& encoder) {
    led_driver_encode_buffer(encoder.out, encoder.status_frame, encoder.index_lut, encoder.gamma_lut);
    benchmark::DoNotOptimize(encoder.out);
}

__attribute__((noinline)) void bench_measured_encode_black_frame(Encoder& encoder) {
    led_driver_encode_buffer(encoder.out, encoder.black_frame, encoder.index_lut, encoder.gamma_lut);
    benchmark::DoNotOptimize(encoder.out);
}

void set_up_encoder() {
    static Encoder encoder;
    front_display_index_lut_generate(encoder.index_lut);
    front_display_gamma_lut_generate(encoder.gamma_lut, FRONT_DISPLAY_GAMMA, 100);
    render_status(encoder);
    std::memset(encoder.black_frame, 0, sizeof(encoder.black_frame));
    g_encoder = &encoder;
    size_t lit = 0;
    // Steps three bytes per RGB888 pixel and counts pixels with any non-zero channel. The printed
    // count shows the status picture actually rendered.
    for (size_t i = 0; i < FRONT_DISPLAY_FRAME_SIZE; i += 3) {
        lit += (encoder.status_frame[i] | encoder.status_frame[i + 1] | encoder.status_frame[i + 2]) != 0;
    }
    std::printf("status picture: %zu of %d pixels lit\n", lit, FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT);
}

void BM_EncodeFrontStatusFrame(benchmark::State& state) {
    for (auto _ : state) {
        bench_measured_encode_status_frame(*g_encoder);
    }
    // Counted as output stream bytes per frame.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LED_DRIVER_FRAME_BYTES);
}
BENCHMARK(BM_EncodeFrontStatusFrame);

void BM_EncodeFrontBlackFrame(benchmark::State& state) {
    for (auto _ : state) {
        bench_measured_encode_black_frame(*g_encoder);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * LED_DRIVER_FRAME_BYTES);
}
BENCHMARK(BM_EncodeFrontBlackFrame);

// Registers the loop during static initialisation, before main; the stored value is not otherwise
// used.
const bool g_front_loop = add_loop("front frame encoding", [](int frames) {
    for (int i = 0; i < frames; ++i) {
        bench_measured_encode_status_frame(*g_encoder);
    }
    for (int i = 0; i < frames; ++i) {
        bench_measured_encode_black_frame(*g_encoder);
    }
});

} // namespace

Screens& screens() {
    return *g_screens;
}

bool add_loop(const char* name, void (*loop)(int frames)) {
    loops().emplace_back(name, loop);
    return true;
}

} // namespace bench_display

int main(int argc, char** argv) {
    using namespace bench_display;
    int frames = 0;
    // --frames=N as the only argument runs the registered loops instead of the benchmarks, and
    // Google Benchmark never parses the command line. Any other command line goes to
    // benchmark::Initialize.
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
            // Static, so its buffers are not on the device thread's stack and g_screens keeps
            // pointing at it for the rest of the run.
            static Screens s;
            s.front = gfx_display_create(72, 16, GfxColorFormatRgb888);
            s.back = gfx_display_create(160, 80, GfxColorFormatL8);
            // Buffers and flush callbacks must be in place before set_up_encoder, which renders
            // immediately.
            gfx_display_set_buffer(s.front, s.front_buffer, sizeof(s.front_buffer));
            gfx_display_set_buffer(s.back, s.back_buffer, sizeof(s.back_buffer));
            gfx_display_set_flush_cb(s.front, flush);
            gfx_display_set_flush_cb(s.back, flush);
            gfx_display_set_theme(s.front, theme_front_get());
            gfx_display_set_theme(s.back, theme_back_get());
            g_screens = &s;
            // Must follow the assignment of g_screens, because render_status reaches the displays
            // through screens().
            set_up_encoder();
            if (frames > 0) {
                for (const auto& [name, loop] : loops()) {
                    loop(frames);
                    std::printf("%s: %d calls of each measured function\n", name, frames);
                }
            } else {
                benchmark::RunSpecifiedBenchmarks();
            }
            // The graphics lock is held through every loop and case, as Screens promises, and
            // released before deinit.
            gfx_unlock();
            gfx_deinit();
        },
        options);
    benchmark::Shutdown();
    return 0;
}

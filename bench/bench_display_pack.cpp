// SPDX-License-Identifier: Apache-2.0
// Packing one back-display frame: the GUI's 160 × 80 L8 buffer to the panel's 6400 bytes of 4-bit pairs,
// as back_display_draw does in the GUI thread. Goal: within 20 000 instructions a frame.
//
// Time per frame:         ./vorn bench bench_display
// Instructions per frame: valgrind --tool=callgrind --toggle-collect=back_display_pack bench_display
//                           --benchmark_filter=BM_BackDisplayPack --benchmark_min_time=0.01
//                         callgrind_annotate --tree=caller callgrind.out.<pid> | grep back_display_pack
//                         (the total count divided by the calls, "(Nx)"; about 7 200 on x86-64 with
//                         the release preset's g++ -O3)

#include "back_display_i.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_BackDisplayPack(benchmark::State& state) {
    // A status screen's worth of variety: dark background, grey and white areas.
    std::vector<uint8_t> frame(BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] =
            static_cast<uint8_t>((i % 7 == 0 ? 0xFF : 0) | (i / BACK_DISPLAY_WIDTH % 5 == 0 ? 0x80 : 0));
    }
    std::vector<uint8_t> packed(BACK_DISPLAY_FRAME_SIZE);
    for (auto _ : state) {
        back_display_pack(frame.data(), packed.data());
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_BackDisplayPack);

} // namespace

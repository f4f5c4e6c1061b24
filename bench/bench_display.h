// SPDX-License-Identifier: Apache-2.0
#pragma once

// The program bench_display: each of its source files registers Google Benchmark cases for the time, and
// for the instruction count a loop that calls its measured functions a given number of times. Measured
// functions are kept out of line and named bench_measured_*, so that callgrind collects exactly those
// (bench/bench_display_callgrind.sh).
//
//   bench_display               the Google Benchmark cases
//   bench_display --frames=N    each registered loop with N calls, nothing else

#include <graphics/graphics.h>

namespace bench_display {

// What the loops and cases may use: a front display (72 × 16, RGB888) and a back display (160 × 80, L8) of
// the graphics library with their themes, rendered into the buffers here. The graphics lock is held.
struct Screens {
    GfxDisplay* front;
    GfxDisplay* back;
    uint8_t front_buffer[72 * 16 * 3];
    uint8_t back_buffer[160 * 80];
};
Screens& screens();

// Registers a loop for --frames=N; returns true (for a static initialiser).
bool add_loop(const char* name, void (*loop)(int frames));

} // namespace bench_display

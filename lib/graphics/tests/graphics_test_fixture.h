// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs graphics tests on a bare device with the library set up on a fake millisecond clock, plus small
// displays whose frame buffers the tests read back.

#include "graphics/graphics.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace gfx_test {

// The library's clock; tests move it by hand.
extern uint32_t g_tick;

// gfx_init (tick 0), body, gfx_deinit, on a fresh device.
void run(const std::function<void()>& body);

// A display with its own frame buffer and a flush hook that records the flushed area and releases the
// buffer at once.
struct TestDisplay {
    GfxDisplay* display = nullptr;
    std::vector<uint8_t> buffer;
    GfxArea last_flush = {0, 0, -1, -1};
    uint32_t flushes = 0;

    TestDisplay(GfxCoord w, GfxCoord h, GfxColorFormat cf);
    GfxObj* screen() const { return gfx_display_get_screen_active(display); }
    // Lays out and draws what changed; true when it drew.
    bool refresh();
    // Draws everything again.
    void redraw_all();
    // RGB888: 0xRRGGBB; L8: the grey level.
    uint32_t px(GfxCoord x, GfxCoord y) const;
    // Writes a marker straight into the buffer (to see whether the next refresh touches it).
    void poke(GfxCoord x, GfxCoord y, uint8_t value);
    uint8_t byte_at(GfxCoord x, GfxCoord y) const;
};

// Makes the screen opaque black.
void black_screen(TestDisplay& d);

// A tiny 1-bit font for placement tests: line height 8, base line 2.
//   'A': box 3 × 3, all set, ofs_x 1, ofs_y -1, advance 5
//   '.': box 1 × 1, ofs_x 0, ofs_y 0, advance 1
//   ' ': no box, advance 2
extern const GfxFont kTinyFont;

} // namespace gfx_test

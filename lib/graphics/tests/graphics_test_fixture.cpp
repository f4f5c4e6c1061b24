// SPDX-License-Identifier: Apache-2.0
#include "graphics_test_fixture.h"

#include "device_test.h"

#include <gtest/gtest.h>

namespace gfx_test {

// run sets this to 0 before each body. fake_tick hands it to the library as the time source, so
// time moves only when a test changes it.
uint32_t g_tick = 0;

namespace {

uint32_t fake_tick() {
    return g_tick;
}

// Records the flushed area and counts flushes, then reports the flush done at once. Without that,
// a pending flush would hold back the next refresh.
void flush(GfxDisplay* display, const GfxArea* area, uint8_t*) {
    auto* d = static_cast<TestDisplay*>(gfx_display_get_user_data(display));
    d->last_flush = *area;
    d->flushes++;
    gfx_display_flush_ready(display);
}

const uint8_t kBitmap[] = {
    0xE0, 0xE0, 0xE0, // 'A' rows: ###
    0x80,             // '.'
};

const GfxGlyph kGlyphs[] = {
    {0, 2, 0, 0, 0, 0},  // ' '
    {3, 1, 1, 1, 0, 0},  // '.'
    {0, 5, 3, 3, 1, -1}, // 'A'
};

const GfxFontRange kRanges[] = {
    {' ', 1, 0},
    {'.', 1, 1},
    {'A', 1, 2},
};

} // namespace

const GfxFont kTinyFont = {"tiny_test", 8, 2, kBitmap, kGlyphs, kRanges, 3, 0};

// Each body runs between gfx_init and gfx_deinit, so tests share no library state. An ASSERT
// failure only returns from the lambda, so gfx_deinit still runs.
void run(const std::function<void()>& body) {
    host_test::run_device([&] {
        g_tick = 0;
        gfx_init(fake_tick);
        body();
        gfx_deinit();
    });
}

// The buffer is sized by the library for this width, height and format, and starts zeroed. The
// display keeps `this` as user data for flush, so this object must stay where it was built while
// the display is in use.
TestDisplay::TestDisplay(GfxCoord w, GfxCoord h, GfxColorFormat cf) {
    display = gfx_display_create(w, h, cf);
    buffer.assign(gfx_display_get_buffer_size(display), 0);
    gfx_display_set_buffer(display, buffer.data(), (uint32_t)buffer.size());
    gfx_display_set_user_data(display, this);
    gfx_display_set_flush_cb(display, flush);
}

bool TestDisplay::refresh() {
    return gfx_display_refresh_now(display);
}

// Invalidates with a null area and refreshes at once; the refresh result is dropped.
void TestDisplay::redraw_all() {
    gfx_display_invalidate(display, nullptr);
    (void)refresh();
}

// Row offsets use the display's stride, not the width. RGB888 stores blue first, so the bytes 1E
// C8 0A pack to 0x0AC81E.
uint32_t TestDisplay::px(GfxCoord x, GfxCoord y) const {
    const uint32_t stride = gfx_display_get_stride(display);
    if (gfx_display_get_color_format(display) == GfxColorFormatL8) {
        return buffer[(size_t)y * stride + (size_t)x];
    }
    const uint8_t* p = &buffer[(size_t)y * stride + (size_t)x * 3];
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// Writes only a pixel's first byte (blue in RGB888), so tests can mark spots a refresh should
// leave alone. byte_at reads the same byte back.
void TestDisplay::poke(GfxCoord x, GfxCoord y, uint8_t value) {
    const uint32_t size = gfx_display_get_color_format(display) == GfxColorFormatL8 ? 1 : 3;
    buffer[(size_t)y * gfx_display_get_stride(display) + (size_t)x * size] = value;
}

uint8_t TestDisplay::byte_at(GfxCoord x, GfxCoord y) const {
    const uint32_t size = gfx_display_get_color_format(display) == GfxColorFormatL8 ? 1 : 3;
    return buffer[(size_t)y * gfx_display_get_stride(display) + (size_t)x * size];
}

// Makes the screen background opaque black, so undrawn pixels read as 0.
void black_screen(TestDisplay& d) {
    gfx_obj_set_style_bg_color(d.screen(), gfx_color_black(), 0);
    gfx_obj_set_style_bg_opa(d.screen(), GFX_OPA_COVER, 0);
}

} // namespace gfx_test

// SPDX-License-Identifier: Apache-2.0
#include "gui_test_fixture.h"

#include "graphics/core.h"
#include "lvgl_addons/storage_driver.h"
#include "lvgl_addons/themes.h"

#include <atomic>

namespace gui_test {
namespace {

// The virtual clock the graphics library reads through tick(). It is reset to 0 at each run, and
// only advance moves it.
std::atomic<uint32_t> g_tick{0};

uint32_t tick() {
    return g_tick.load();
}

// Reports each flush finished at once. Nothing is sent anywhere; tests read the pixels through
// frame().
void flush(GfxDisplay* display, const GfxArea*, uint8_t*) {
    gfx_display_flush_ready(display);
}

// Little-endian: the lowest byte is pushed first.
void put_u32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

} // namespace

Widget* Rig::front_screen() {
    return widget_from_obj(gfx_display_get_screen_active(front));
}

Widget* Rig::back_screen() {
    return widget_from_obj(gfx_display_get_screen_active(back));
}

// The library lock is released around the clock step and timer run, then taken back, so the body
// still holds it as run_with_gui left it.
void Rig::advance(uint32_t ms) {
    gfx_unlock();
    g_tick += ms;
    (void)gfx_timer_handler();
    gfx_lock();
}

// Advances by whole steps until at least ms has passed. For example, ms 10 with step 4 runs three
// steps and moves the clock by 12. Step must not be zero.
void Rig::advance_in_steps(uint32_t ms, uint32_t step) {
    for (uint32_t done = 0; done < ms; done += step) {
        advance(step);
    }
}

void Rig::refresh() {
    gfx_display_refresh_now(front);
    gfx_display_refresh_now(back);
}

const uint8_t* Rig::frame(GfxDisplay* display) {
    return gfx_display_get_buffer(display);
}

// The two buffers are locals that outlive body, sized for 72×16 RGB888 (3 bytes a pixel) and
// 160×80 L8. The lock is held for the whole body.
void run_with_gui(const std::function<void(Rig& rig)>& body, const storage_test::StorageOptions& options) {
    storage_test::run_with_storage(
        [&](Storage* storage) {
            g_tick = 0;
            gfx_init(tick);
            lv_storage_driver_init();
            gfx_lock();
            Rig rig{storage, gfx_display_create(72, 16, GfxColorFormatRgb888),
                    gfx_display_create(160, 80, GfxColorFormatL8)};
            std::vector<uint8_t> front_buffer(72 * 16 * 3);
            std::vector<uint8_t> back_buffer(160 * 80);
            gfx_display_set_buffer(rig.front, front_buffer.data(),
                                   static_cast<uint32_t>(front_buffer.size()));
            gfx_display_set_buffer(rig.back, back_buffer.data(), static_cast<uint32_t>(back_buffer.size()));
            gfx_display_set_flush_cb(rig.front, flush);
            gfx_display_set_flush_cb(rig.back, flush);
            gfx_display_set_theme(rig.front, theme_front_get());
            gfx_display_set_theme(rig.back, theme_back_get());
            body(rig);
            gfx_unlock();
            gfx_deinit();
            lv_storage_driver_deinit();
        },
        options);
}

// The seven header fields are written little-endian. Each frame is then filled with its index plus
// one. Positive extra appends zeros and negative extra truncates. For example, 2×1 px at 3 bytes
// with 2 frames gives 28 + 12 = 40 bytes, and extra −1 gives 39.
std::string anim_file_bytes(const AnimFileHeader& header, int64_t extra) {
    std::string out;
    put_u32(out, header.magic);
    put_u32(out, header.format_version);
    put_u32(out, header.fps);
    put_u32(out, header.bytes_per_pixel);
    put_u32(out, header.width);
    put_u32(out, header.height);
    put_u32(out, header.frame_count);
    const size_t frame_size = static_cast<size_t>(header.width) * header.height * header.bytes_per_pixel;
    for (uint32_t k = 0; k < header.frame_count; k++) {
        out.append(frame_size, static_cast<char>(k + 1));
    }
    if (extra >= 0) {
        out.append(static_cast<size_t>(extra), '\0');
    } else {
        out.resize(out.size() - static_cast<size_t>(-extra));
    }
    return out;
}

AnimFileHeader anim_header(uint32_t fps, uint32_t bytes_per_pixel, uint32_t width, uint32_t height,
                           uint32_t frames) {
    return {.magic = ANIM_FILE_MAGIC,
            .format_version = ANIM_FILE_FORMAT_VERSION,
            .fps = fps,
            .bytes_per_pixel = bytes_per_pixel,
            .width = width,
            .height = height,
            .frame_count = frames};
}

// Collects the text after every "[tag] \033[0m" marker up to the next CRLF. For example, "[W][Gui]
// \033[0mno glyph for 42\r\n" with tag "Gui" gives "no glyph for 42". A line with no CRLF runs to
// the end of the log.
std::vector<std::string> logged(const char* tag) {
    const std::string log = host_test::device_log();
    const std::string marker = std::string("[") + tag + "] \033[0m";
    std::vector<std::string> lines;
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
        at += marker.size();
        const size_t end = log.find("\r\n", at);
        lines.push_back(log.substr(at, end - at));
    }
    return lines;
}

} // namespace gui_test

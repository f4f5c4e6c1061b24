// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers for the widget tests: card files written before the device starts, and pixels of the rendered
// front display.

#include "gui_test_fixture.h"

#include <map>
#include <string>

namespace widgets_test {

// Files by card path ("/ext/..."), written into the card before the run.
inline storage_test::StorageOptions with_files(const std::map<std::string, std::string>& files) {
    storage_test::StorageOptions options;
    options.prepare = [files](const std::string& state_dir) {
        for (const auto& [path, content] : files) {
            storage_test::write_host_file(state_dir + "/card" + path, content);
        }
    };
    return options;
}

// An RGB888 ".anim" file whose frame k is filled with the byte k + 1.
inline std::string anim(uint32_t fps, uint32_t width, uint32_t height, uint32_t frames) {
    return gui_test::anim_file_bytes(gui_test::anim_header(fps, 3, width, height, frames));
}

// The red channel of a front display pixel, after a refresh.
inline uint8_t front_red(gui_test::Rig& rig, int x, int y) {
    return rig.frame(rig.front)[(y * 72 + x) * 3 + 2];
}

// A front display pixel as 0xRRGGBB, after a refresh.
inline uint32_t front_rgb(gui_test::Rig& rig, int x, int y) {
    const uint8_t* px = rig.frame(rig.front) + (y * 72 + x) * 3;
    return (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
}

} // namespace widgets_test

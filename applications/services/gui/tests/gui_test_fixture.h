// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body beside a live storage service with the graphics library set up as the GUI sets it up:
// the front display (72 × 16, RGB888) and the back display (160 × 80, L8) with their frame buffers and
// themes, the storage file-system driver under 'C', and a clock that moves only when the test says so.
//
//   gui_test::run_with_gui([](gui_test::Rig& rig) { ... });
//
// The body runs holding the graphics lock; Rig::advance lets go of it while the library's timer handler
// runs, as the GUI thread would between frames.

#include "anim_file.h"
#include "widget.h"

#include "graphics/display.h"
#include "storage_test_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace gui_test {

struct Rig {
    Storage* storage;
    GfxDisplay* front;
    GfxDisplay* back;

    Widget* front_screen();
    Widget* back_screen();
    // Moves the clock by `ms` and runs the timer handler once (timers, animations, refresh).
    void advance(uint32_t ms);
    // Moves the clock in steps of `step` ms, running the handler after each.
    void advance_in_steps(uint32_t ms, uint32_t step);
    // Lays out and draws both displays now (under the lock).
    void refresh();
    // The last frame of a display.
    const uint8_t* frame(GfxDisplay* display);
};

void run_with_gui(const std::function<void(Rig& rig)>& body,
                  const storage_test::StorageOptions& options = {});

// A ".anim" file: the header, then frame k filled with the byte k + 1, then `extra` zero bytes (negative:
// that many bytes cut off the end).
std::string anim_file_bytes(const AnimFileHeader& header, int64_t extra = 0);
// A header of the current format: 105, version 0.
AnimFileHeader anim_header(uint32_t fps, uint32_t bytes_per_pixel, uint32_t width, uint32_t height,
                           uint32_t frames);

// The message parts of the lines logged with `tag` since the run began ("[tag] \033[0m" onwards).
std::vector<std::string> logged(const char* tag);

} // namespace gui_test

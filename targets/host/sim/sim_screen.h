// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's screen: what a person at the terminal sees of the two panels, and their screenshots.
//
// With the ansi screen both panel pictures (host::panel_view(), never a firmware buffer) are drawn at the top
// of standard output by a thread of their own, at most kMaxRedrawsPerSecond times a second and only when a
// picture changed; the debug serial port's log scrolls in the rows below them (screen_painter.h). One lock
// covers every write of the pictures, the log and the screenshot lines, so they never interleave.
// A resized terminal (SIGWINCH) gets the layout that fits it.
//
// The key p and SIGUSR1 save <state>/screens/front-N.png and back-N.png (screenshot.h) and print their paths
// as one line on standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

inline constexpr int kMaxRedrawsPerSecond = 20;

enum class ScreenMode : uint8_t { None, Ansi };

// "ansi" or "none"; false for any other text.
bool parse_screen_mode(std::string_view text, ScreenMode* mode);

// Ansi when standard output is a terminal that can show it (TERM set and not "dumb"), otherwise none.
ScreenMode default_screen_mode();

// The debug serial port's sink: the bytes to standard output, under the terminal lock.
void console_write(const uint8_t* data, size_t size);

// Starts the screen in `mode` and the watcher of SIGUSR1 (screenshot) and SIGWINCH (terminal resized). Both
// signals must be blocked in every thread before: the watcher takes them with sigwait. Call once, from the
// main thread, before the firmware starts.
void screen_start(ScreenMode mode, const std::string& state_dir);

// The screenshot key p; false for every other key. For the keyboard's extra keys.
bool screen_key(char key);

// Gives the terminal its ordinary state back (whole-screen scrolling, cursor shown, on the last row) and
// ends the drawing. For every way out of the process: shut-down, the re-execution at a device reset and the
// crash halt (screen_start registers it as a halt hook). Waits at most 50 ms for a write in progress; safe
// to call twice and when the screen never started.
void screen_restore_terminal();

} // namespace sim

// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a person sees on the device's two panels. The panel models decode what the firmware sent (the LED
// drivers' bit stream and the scan, the OLED controller's bytes) and publish the picture that results here;
// the simulator's screen, its screenshots and the tests read it. Nothing here ever sees a firmware buffer.
//
//   front: 72 × 16 pixels, row-major, top row first, 3 bytes a pixel in the order R, G, B, as the LEDs glow
//          (all black while the drivers' outputs or the scan are off)
//   back:  160 × 80 pixels, row-major, top row first, 1 byte a pixel, 0 dark to 255 full white as the panel
//          glows (contrast applied; all dark while the panel sleeps or has no supply)
//
// Both pictures are black at power-on. Any thread may call any function.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace host {

inline constexpr int kFrontPanelWidth = 72;
inline constexpr int kFrontPanelHeight = 16;
inline constexpr int kBackPanelWidth = 160;
inline constexpr int kBackPanelHeight = 80;

using FrontPicture = std::array<uint8_t, kFrontPanelWidth * kFrontPanelHeight * 3>;
using BackPicture = std::array<uint8_t, kBackPanelWidth * kBackPanelHeight>;

class PanelView {
  public:
    // A model publishes the picture it now shows; the change count moves only when the picture differs.
    void set_front(const FrontPicture& picture);
    void set_back(const BackPicture& picture);

    FrontPicture front() const;
    BackPicture back() const;
    // Counts the changes of either picture since power-on.
    uint64_t changes() const;
    // Waits on the host clock until the change count differs from `seen` or `timeout` passes; returns the
    // count. For the simulator's screen thread, which is host code and not part of the device.
    uint64_t wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const;
    // Power-on: both pictures black (the change count moves when that is a change).
    void reset();

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    FrontPicture m_front{};
    BackPicture m_back{};
    uint64_t m_changes = 0;
};

PanelView& panel_view();

} // namespace host

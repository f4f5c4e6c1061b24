// SPDX-License-Identifier: Apache-2.0
#pragma once

// The back display: an SSD1320 OLED controller and its 160 × 80 panel as this board wires them.
//
// Device side: the SPI bus (select, then bytes), the data/command pin (D/C), the enable of the panel's
// drive supply and the frame signal pin. A byte clocked in while the chip is selected is a command byte
// with D/C low and a data byte with D/C high. Commands are decoded with their parameter bytes and those the
// picture depends on are run:
//
//   AE / AF       display off (sleep) / on           81 c          contrast (segment current)
//   A0 / A1       segment remap off / on             C0 / C8       COM scan normal / reversed
//   A2 s          display start line (0–159)         D3 o          display offset (0–159)
//   A8 m          multiplex ratio m + 1 (16–160)     A4 / A5       show memory / entire display on
//   A6 / A7       normal / inverse display           BE g1 … g15   grey-scale table; B9 linear table
//   20 m          addressing: 0 horizontal, 1 vertical
//   21 a b        column window, a ≤ b ≤ 79 (a column is one byte: two pixels)
//   22 a b        row window, a ≤ b ≤ 159
//
// The other set-up commands (D5 clock, DA COM pins, BC and D9 pre-charge, DB VCOMH, AD reference, D8) are
// taken with their parameters and change nothing that shows. Setting a window moves the address there.
// Data bytes fill the display memory, 160 rows of 80 bytes; a byte holds memory pixels 2n (low nibble) and
// 2n + 1 (high nibble), and the address moves along the window (a row at a time, or a column at a time in
// vertical mode) and wraps inside it.
//
// Wiring: the panel's 80 rows sit on the controller's middle COM lines 40–119, its 160 columns on segments
// 159 (left edge) down to 0. COM line k shows memory row (k + start line + offset) mod 160, counted from
// the other end of the active lines when the scan is reversed; with a multiplex ratio m only the middle m
// COM lines are active and the other rows stay dark. Segment s shows memory pixel 159 − s with the remap
// on, pixel s with it off. So the picture is straight (memory row 0 at the top, the low nibble of byte 0
// at the left) with the remap on, the scan normal and start line + offset = 120, as the firmware sets
// them; other settings mirror, flip or shift it as the panel would.
//
// What a person sees (published with panel_view().set_back at the end of every selected transfer and at
// every switch of supply or display): dark while the supply is off or the display is off. Otherwise a
// pixel's light is the grey-scale table's pulse width for its level as a share of level 15's, times the
// segment current, which is full at contrast 127 (the controller's reset value) and above and falls in
// proportion below; the picture holds that light as a screen shows it, gamma 2.2:
// 255 × (share × min(contrast, 127) / 127)^(1 / 2.2), rounded.
//
// Frame signal: while the display is on, the controller starts a frame every kFramePeriodTicks kernel
// ticks (a kernel alarm, so it runs in real and virtual time alike): the pin pulses high and the device's
// pin interrupt runs on the edges its mode selects. It stops while the display is off (the controller's
// oscillator sleeps).
//
// A byte the controller cannot make sense of — an unknown command, a parameter out of range, a data byte
// while a command still waits for its parameters, a command cut short by the end of the transfer, a byte
// while the chip is not selected — is a protocol error: counted, kept, and the first few after power-on
// are written to standard error with the prefix "OLED: ".

#include "device_pin.h"
#include "panel_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class OledController {
  public:
    static constexpr size_t kMemoryRows = 160;
    static constexpr size_t kMemoryColumns = 80;      // bytes a row
    static constexpr uint32_t kFramePeriodTicks = 16; // 62.5 frames a second
    static constexpr uint32_t kFrameIrq = 23;         // the frame signal pin's external interrupt
    static constexpr size_t kKeptCommands = 512;      // older commands are forgotten
    static constexpr size_t kLoggedErrors = 16;       // errors written to standard error after power-on
    static constexpr size_t kKeptErrors = 256;        // error texts kept after power-on (all are counted)

    using Levels = std::array<uint8_t, kBackPanelWidth * kBackPanelHeight>;

    struct Command {
        std::vector<uint8_t> bytes; // the command byte, then its parameters
        bool supplied;              // the panel supply was on when it ran
    };

    OledController();
    OledController(const OledController&) = delete;
    OledController& operator=(const OledController&) = delete;

    // ---- Device side ------------------------------------------------------------------------------------
    DevicePin& dc_pin() { return m_dc_pin; }
    DevicePin& supply_pin() { return m_supply_pin; }
    DevicePin& frame_pin() { return m_frame_pin; }
    void device_select(bool selected);
    void device_write(const uint8_t* data, size_t size);

    // ---- Host side --------------------------------------------------------------------------------------
    // The level (0–15) each panel pixel is driven at: the memory through the wiring, remap, start line,
    // offset and display mode; whether and how bright it shows is picture()'s business.
    Levels levels();
    BackPicture picture();
    uint8_t memory_byte(size_t row, size_t column);
    uint8_t contrast();
    bool display_on();
    bool supply_on();
    // The most recent decoded commands (at most kKeptCommands), oldest first.
    std::vector<Command> commands();
    uint64_t data_bytes();
    uint64_t frame_signals();
    // Kernel tick of the last frame signal and of the last data byte (0: none yet).
    uint64_t last_frame_signal_tick();
    uint64_t last_data_tick();
    size_t protocol_errors();
    // The texts of the first kKeptErrors protocol errors.
    std::vector<std::string> errors();
    // Board power-on: memory cleared, display off, every register at its reset value, pins as inputs with
    // no interrupt, frame signal stopped, counters and records cleared; the picture goes dark. The host's
    // SPI bring-up (kivo_hal_spi_init) calls it, so every simulated boot starts from here.
    void power_on();

  private:
    // What both kinds of pin share: the owner's lock, the pin mode and the interrupt a device attaches.
    class Pin : public DevicePin {
      public:
        explicit Pin(OledController& owner) : m_owner(owner) {}
        bool device_attach(Callback callback, void* context) override;
        void device_detach() override;

      protected:
        friend class OledController;
        OledController& m_owner;
        Mode m_mode = Mode::Input;
        Callback m_callback = nullptr; // on a control pin kept, never called: only the device drives it
        void* m_context = nullptr;
    };

    class ControlPin final : public Pin {
      public:
        using Pin::Pin;
        void device_set_mode(Mode mode) override;
        void device_write(bool high) override;
        bool level() override;

      private:
        friend class OledController;
        bool m_written = false;
    };

    class FramePin final : public Pin {
      public:
        using Pin::Pin;
        void device_set_mode(Mode mode) override;
        void device_write(bool high) override;
        bool level() override;
    };

    static void on_frame_alarm(void* arg);
    void frame_alarm(uint64_t serial);
    void control_pin_changed(const ControlPin& pin);
    bool dc_high_locked() const;
    bool supply_on_locked() const;
    void byte_locked(uint8_t byte, bool data);
    void data_locked(uint8_t byte);
    void run_command_locked();
    void error_locked(const std::string& text);
    void set_display_on_locked(bool on);
    void arm_frame_locked();
    uint8_t level_at_locked(size_t x, size_t y) const;
    BackPicture picture_locked() const;
    void publish(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    ControlPin m_dc_pin{*this};
    ControlPin m_supply_pin{*this};
    FramePin m_frame_pin{*this};

    // Controller state
    std::array<uint8_t, kMemoryRows * kMemoryColumns> m_memory{};
    bool m_selected = false;
    std::vector<uint8_t> m_pending; // a command collecting its parameters
    size_t m_pending_wanted = 0;    // bytes the pending command needs in all
    bool m_display_on = false;
    uint8_t m_contrast = 0x7F;
    bool m_segment_remap = false;
    bool m_com_reversed = false;
    uint8_t m_start_line = 0;
    uint8_t m_offset = 0;
    uint16_t m_mux = 160;
    bool m_entire_on = false;
    bool m_inverse = false;
    std::array<uint8_t, 16> m_grey{}; // pulse width of each level; level 0 is always off
    bool m_vertical = false;
    uint8_t m_column_start = 0;
    uint8_t m_column_end = kMemoryColumns - 1;
    uint8_t m_row_start = 0;
    uint8_t m_row_end = kMemoryRows - 1;
    uint8_t m_column = 0;
    uint8_t m_row = 0;
    bool m_changed = false; // something that shows changed since the last publication

    // Frame signal
    uint64_t m_serial = 0; // one per start of the signal; a late alarm of an earlier one is ignored
    uint64_t m_alarm_id = 0;
    bool m_alarm_armed = false;
    uint64_t m_next_frame = 0; // tick of the next frame while the display is on

    // Records
    std::deque<Command> m_commands;
    uint64_t m_data_bytes = 0;
    uint64_t m_frame_signals = 0;
    uint64_t m_last_frame_tick = 0;
    uint64_t m_last_data_tick = 0;
    size_t m_error_count = 0;
    std::vector<std::string> m_errors;
};

// The board's back display.
OledController& oled_controller();

} // namespace host

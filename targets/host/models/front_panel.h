// SPDX-License-Identifier: Apache-2.0
#pragma once

// The front panel of the board: a 72 × 16 RGB LED matrix behind three daisy-chained LED driver chips and a
// shift-register column scan, with the display's power line. The hardware layer drives the device's side;
// the model decodes what the device sends and publishes what a person would see (host::panel_view()).
//
// Power line: open drain with the board's pull-up. The drivers have supply while it is high; when it drops
// they lose everything (registers, greyscale latches, outputs). Its both-edge interrupt runs (as an
// interrupt, in the context that moved the line) while enabled, on every edge, also the device's own.
//
// Serial link: each byte carries four clocks, most significant bit pair first, LE in the upper and SDI in
// the lower bit of a pair. Every clock shifts SDI into the chain; a run of N clocks with LE high is command
// N, taken when LE falls (or when the controller stops: its lines idle low). Commands understood:
//   1 DataLatch  the last 144 bits shifted (9 words) go to the chips, 3 words each, the first word to the
//                chip farthest down the chain; a chip stores its three words (blue, green, red) as the
//                greyscale of channel (position mod 16) of scan line (position / 16), and the position
//                advances, wrapping after 16 × the scan lines of register 1
//   3 VSYNC      the write position goes back to the first channel of the first line
//   14 Preactive opens the next command for a register write
//   4, 6, 8, 10  WriteCfg1..4, 12 EnOp, 13 DisOp: after Preactive, exactly 144 clocks (9 words: per chip
//                part 3, part 2, part 1); EnOp and DisOp switch the outputs on and off
// Anything else is a protocol error, logged on stderr and counted: a register write without Preactive
// (MissingPreactive), a DataLatch or register write after fewer clocks than a word of each chip needs
// (ShortWord), a register write whose clocks are not exactly nine words (WrongWordCount), a command the
// chips do not take (UnknownCommand) and a byte written while a DMA transfer runs (WriteWhileBusy).
//
// Scan: the circular DMA feeds the shift register one byte of the device's scan table per column; the
// board's column decoder lights column offset j for the j-th of its 24 select patterns (kColumnPatterns) and
// nothing for any other byte. Scan line s of every chip is shown during the s-th byte of the table. The DMA
// reads the table where the device keeps it; the model looks at it after each of its own interrupts and at
// each scan call of the hardware layer.
//
// What a person sees: black while the line is low, the chips' outputs are off or the scan does not run;
// otherwise each lit column shows the chips' greyscale turned back into colour by the panel's light
// response, colour = 255 × (greyscale / 65535)^0.35 (the inverse of the device's gamma curve).
//
// Time: the controller and the timers run at kClockHz. The model keeps an exact time line in nanoseconds
// (the scan passes from the scan start, a transfer's end from its start) and raises each interrupt with a
// kernel alarm at the first tick not before its moment; inside that interrupt the time line stands at the
// exact moment, so what the device does there is timed from it. Outside interrupts "now" is the tick.
// Bytes of a DMA transfer are taken when it starts and reach the chips when it completes.

#include "panel_view.h"

#include <array>
#include <cstdint>
#include <vector>

namespace host {

class FrontPanel {
  public:
    static constexpr uint32_t kIrqPowerLine = 24; // EXTI line of the power pin
    static constexpr uint32_t kIrqSerialDma = 33; // the serial link's DMA channel
    static constexpr uint32_t kIrqScanDma = 34;   // the scan table's DMA channel
    static constexpr uint32_t kIrqScanTimer = 35; // the scan timer's compare interrupt
    static constexpr uint64_t kClockHz = 160000000;
    static constexpr int kChips = 3;
    static constexpr int kChannels = 16;
    static constexpr int kColumnsPerChip = 24;
    static constexpr int kMaxLines = 32;
    static constexpr int kChainBits = kChips * 3 * 16;
    // The board's column-select patterns, by column offset.
    static constexpr std::array<uint8_t, kColumnsPerChip> kColumnPatterns = {
        0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
        0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01};

    enum class ProtocolError : uint8_t {
        MissingPreactive,
        ShortWord,
        WrongWordCount,
        UnknownCommand,
        WriteWhileBusy,
        Count
    };
    using Callback = void (*)(void* context); // interrupt context

    struct ScanConfig {
        uint16_t scan_prescaler = 0;
        uint16_t scan_period = 0;
        uint16_t scan_sync_compare = 0;
        uint16_t scan_latch_compare = 0;
        uint16_t gclk_prescaler = 0;
        uint16_t gclk_period = 0;
        uint16_t gclk_repetition = 0;
        uint16_t gclk_compare = 0;
    };

    // One completed DMA transfer that latched greyscale data.
    struct Transfer {
        uint64_t end_tick;
        size_t bytes;
        uint32_t latches;
        bool vsync_before;    // a VSYNC came between the previous transfer and this one
        FrontPicture content; // the chips' greyscale afterwards as colours, whatever the outputs and scan do
    };
    static constexpr size_t kKeptTransfers = 64; // older ones are forgotten

    FrontPanel() = default;
    FrontPanel(const FrontPanel&) = delete;
    FrontPanel& operator=(const FrontPanel&) = delete;

    // ---- Device side: the power line ----------------------------------------------------------------------
    void power_init();
    void power_write(bool high);
    bool power_level();
    void power_attach(Callback callback, void* context);
    void power_irq_enable(bool enable);

    // ---- Device side: the serial link and its DMA ---------------------------------------------------------
    void serial_init(uint8_t clock_prescaler, Callback callback, void* context);
    void serial_deinit();
    void serial_write_byte(uint8_t byte);
    // false (nothing done) while a transfer runs.
    bool serial_dma_arm(const uint8_t* data, size_t size);
    // false (nothing done) when not armed or while a transfer runs.
    bool serial_dma_start();

    // ---- Device side: the scan ----------------------------------------------------------------------------
    void scan_init(const ScanConfig& config, const uint8_t* table, size_t size, Callback pass_complete,
                   Callback sync_compare, void* context);
    void scan_start();
    void scan_deinit();
    void scan_pass_irq(bool armed);
    void scan_sync_irq(bool enabled);

    // ---- Host side ----------------------------------------------------------------------------------------
    // Something else on the board pulls the power line low (true) or lets go (false).
    void board_pull_power(bool low);
    // A chip's configuration register (1 … 4) part (1 … 3); chip 0 is the first in the chain (columns 0-23).
    uint16_t chip_register(int chip, int reg, int part);
    bool chip_outputs_on(int chip);
    // The greyscale a pixel's LEDs hold, red, green, blue (by the board's wiring of chips and channels).
    std::array<uint16_t, 3> greyscale(int x, int y);
    uint32_t protocol_errors(ProtocolError kind);
    uint32_t protocol_errors_total();
    uint32_t vsync_count();
    uint32_t preactive_count();
    std::vector<Transfer> transfers();
    // What a person sees now (the picture published to panel_view()).
    FrontPicture picture();
    // The scan is running with its greyscale clock (for tests).
    bool scan_running();
    // Power-on: line released and not pulled, chips without supply state, serial link and scan stopped,
    // nothing recorded; the picture black.
    void power_on();

    // The panel's light response: the colour value a greyscale looks like.
    static uint8_t colour_of(uint16_t greyscale);

  private:
    struct Chip {
        std::array<std::array<uint16_t, 3>, 4> cfg{}; // [register - 1][part - 1]
        bool outputs_on = false;
        std::array<std::array<uint16_t, 3>, kMaxLines * kChannels> grey{}; // [position] = {red, green, blue}
    };
    enum class Event : uint8_t { Pass, Sync, Dma };

    static void on_alarm_pass(void* arg);
    static void on_alarm_sync(void* arg);
    static void on_alarm_dma(void* arg);
    static void run_power_irq(void* arg);
    void alarm(Event event, uint64_t serial);

    uint64_t now_ns() const;
    void schedule_locked(Event event);
    void cancel_locked(Event event);
    uint64_t next_event_ns_locked(Event event, uint64_t after) const;
    bool power_level_locked() const { return !m_power_device_low && !m_power_board_low; }
    // Returns the callback to run for an edge of the line (null: none).
    Callback power_changed_locked(bool before);
    void chips_lose_power_locked();

    void feed_locked(const uint8_t* bytes, size_t size);
    void clock_locked(bool sdi, bool le);
    void end_of_stream_locked();
    void command_locked(uint32_t le_clocks);
    void error_locked(ProtocolError kind, const char* what, uint32_t value);
    uint16_t chain_word_locked(int word) const; // word 0 is the first of the last 144 bits
    int lines_locked() const;

    FrontPicture content_locked() const;
    FrontPicture visible_locked() const;
    void publish_locked();

    // Power line
    bool m_power_configured = false;
    bool m_power_device_low = false;
    bool m_power_board_low = false;
    bool m_power_irq_enabled = false;
    Callback m_power_callback = nullptr;
    void* m_power_context = nullptr;

    // Serial link
    bool m_serial_on = false;
    uint64_t m_byte_ns = 0;
    Callback m_serial_callback = nullptr;
    void* m_serial_context = nullptr;
    const uint8_t* m_dma_source = nullptr;
    size_t m_dma_size = 0;
    bool m_dma_armed = false;
    bool m_dma_busy = false;
    uint64_t m_dma_end_ns = 0;
    std::vector<uint8_t> m_dma_bytes; // taken at the start

    // Scan
    ScanConfig m_scan_config;
    const uint8_t* m_scan_table = nullptr;
    size_t m_scan_size = 0;
    bool m_scan_running = false;
    uint64_t m_scan_start_ns = 0;
    bool m_pass_armed = false;
    bool m_sync_enabled = false;
    Callback m_pass_callback = nullptr;
    Callback m_sync_callback = nullptr;
    void* m_scan_context = nullptr;

    // Alarms: one pending per event; a serial per event so that a late alarm finds itself stale
    std::array<uint64_t, 3> m_alarm_id{};
    std::array<uint64_t, 3> m_alarm_serial{};
    std::array<uint64_t, 3> m_alarm_ns{};
    uint32_t m_delivering = 0; // inside one of the model's own interrupts
    uint64_t m_event_ns = 0;   // the moment of that interrupt

    // Chips
    std::array<Chip, kChips> m_chips{};
    std::array<uint8_t, 256> m_bits{}; // SDI bits since the last command, a ring
    uint32_t m_bit_count = 0;          // clocks since the last command
    uint32_t m_le_run = 0;
    bool m_after_preactive = false;
    uint32_t m_position = 0;
    uint32_t m_latches_in_transfer = 0;
    bool m_vsync_since_transfer = false;

    // Records
    std::array<uint32_t, static_cast<size_t>(ProtocolError::Count)> m_errors{};
    uint32_t m_vsyncs = 0;
    uint32_t m_preactives = 0;
    std::vector<Transfer> m_transfers;
};

FrontPanel& front_panel();

} // namespace host

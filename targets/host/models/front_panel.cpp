// SPDX-License-Identifier: Apache-2.0
#include "front_panel.h"

#include <kern/kern.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

constexpr uint64_t kNsPerTick = 1000000;
constexpr uint64_t kNsPerSecond = 1000000000;
// Each byte carries four SDI/LE bit pairs, so one byte takes four serial clocks. This is why
// m_byte_ns multiplies by 4.
constexpr uint32_t kClocksPerByte = 4;
constexpr uint32_t kWordBits = 16;
constexpr uint32_t kLoggedErrors = 20; // the first ones go to stderr, the rest are only counted

// Commands are identified by how many consecutive clocks LE stays high before it drops. For
// example, a run of 3 is VSYNC and a run of 14 is Preactive.
constexpr uint32_t kCmdDataLatch = 1;
constexpr uint32_t kCmdVsync = 3;
constexpr uint32_t kCmdWriteCfg1 = 4;
constexpr uint32_t kCmdWriteCfg2 = 6;
constexpr uint32_t kCmdWriteCfg3 = 8;
constexpr uint32_t kCmdWriteCfg4 = 10;
constexpr uint32_t kCmdEnOp = 12;
constexpr uint32_t kCmdDisOp = 13;
constexpr uint32_t kCmdPreactive = 14;

// This is the exponent of colour_of's curve. For example, greyscale 32768 (about half) gives 255 ×
// 0.5^0.35 ≈ 200, and 0 and 65535 give 0 and 255.
constexpr double kLightResponse = 0.35;

// The model's state is the hardware's: the device touches it from threads and interrupts alike, and a
// handler runs with interrupts masked. The model therefore guards itself with the same mask (recursive), so
// the device's interrupts and the model exclude each other exactly as on the board.
class InterruptMask {
  public:
    InterruptMask() { kern::enter_critical(); }
    ~InterruptMask() { kern::exit_critical(); }
    InterruptMask(const InterruptMask&) = delete;
    InterruptMask& operator=(const InterruptMask&) = delete;
};

uint64_t tick_of(uint64_t ns) {
    // Rounds up so an alarm never fires before its nanosecond moment. For example, 1,000,000 ns is
    // tick 1 and 1,000,001 ns is tick 2.
    return (ns + kNsPerTick - 1) / kNsPerTick;
}

// Board wiring of a chip's 16 channels to the rows.
int row_of_channel(int channel) {
    // Channels 0-7 map to rows 15 down to 8, and channels 8-15 map to rows 0-7. channel_of_row
    // below is the exact inverse.
    return channel < 8 ? 15 - channel : channel - 8;
}

int channel_of_row(int row) {
    return row >= 8 ? 15 - row : row + 8;
}

int column_offset_of_pattern(uint8_t pattern) {
    // The first matching pattern wins. A byte that matches no pattern gives -1, and visible_locked
    // skips that slot.
    for (size_t j = 0; j < FrontPanel::kColumnPatterns.size(); ++j) {
        if (FrontPanel::kColumnPatterns[j] == pattern) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

const char* error_name(FrontPanel::ProtocolError kind) {
    switch (kind) {
    case FrontPanel::ProtocolError::MissingPreactive:
        return "register write without Preactive";
    case FrontPanel::ProtocolError::ShortWord:
        return "short word";
    case FrontPanel::ProtocolError::WrongWordCount:
        return "wrong word count";
    case FrontPanel::ProtocolError::UnknownCommand:
        return "unknown command";
    case FrontPanel::ProtocolError::WriteWhileBusy:
        return "byte written during a DMA transfer";
    case FrontPanel::ProtocolError::Count:
        break;
    }
    return "?";
}

} // namespace

uint8_t FrontPanel::colour_of(uint16_t greyscale) {
    // The 65536-entry table is built once, on first use, so later conversions are a single lookup.
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> out{};
        for (size_t v = 0; v < out.size(); ++v) {
            out[v] = static_cast<uint8_t>(
                std::lround(255.0 * std::pow(static_cast<double>(v) / 65535.0, kLightResponse)));
        }
        return out;
    }();
    return table[greyscale];
}

// ---- Time -----------------------------------------------------------------------------------------------

uint64_t FrontPanel::now_ns() const {
    // While an alarm is delivering, time stands at the event's exact nanosecond rather than at the
    // rounded-up tick it fired on. Rescheduling from that instant keeps the periods from drifting.
    return m_delivering > 0 ? m_event_ns : kern::tick_count64() * kNsPerTick;
}

uint64_t FrontPanel::next_event_ns_locked(Event event, uint64_t after) const {
    const uint64_t column_ns = static_cast<uint64_t>(m_scan_config.scan_prescaler + 1) *
                               (m_scan_config.scan_period + 1) * kNsPerSecond / kClockHz;
    switch (event) {
    case Event::Pass: {
        const uint64_t pass_ns = column_ns * m_scan_size;
        // Returns the next pass boundary strictly after `after`. For example, with start 0, a 10
        // ms pass and after = 20 ms, passes = 3 and the result is 30 ms.
        const uint64_t passes = after < m_scan_start_ns ? 1 : (after - m_scan_start_ns) / pass_ns + 1;
        return m_scan_start_ns + passes * pass_ns;
    }
    case Event::Sync: {
        const uint64_t compare_ns = static_cast<uint64_t>(m_scan_config.scan_prescaler + 1) *
                                    m_scan_config.scan_sync_compare * kNsPerSecond / kClockHz;
        const uint64_t first = m_scan_start_ns + compare_ns;
        // The first compare comes compare_ns after the start, then one every column. For example,
        // first = 2, column = 5 and after = 12 give 3 columns, so the result is 17.
        const uint64_t columns = after < first ? 0 : (after - first) / column_ns + 1;
        return first + columns * column_ns;
    }
    case Event::Dma:
        return m_dma_end_ns;
    }
    return after;
}

void FrontPanel::cancel_locked(Event event) {
    const auto i = static_cast<size_t>(event);
    // The serial travels as the alarm's argument. alarm() drops any call whose serial no longer
    // matches, which covers an alarm that fired but has not run yet and so can no longer be
    // cancelled.
    ++m_alarm_serial[i]; // an alarm already handed over to run finds itself stale
    if (m_alarm_id[i] != 0) {
        kern::alarm_cancel(m_alarm_id[i]);
        m_alarm_id[i] = 0;
    }
}

void FrontPanel::schedule_locked(Event event) {
    // Cancelling first keeps at most one alarm pending per event. Calling this after any state
    // change re-decides whether the event is still wanted.
    cancel_locked(event);
    bool wanted = false;
    switch (event) {
    case Event::Pass:
        wanted = m_pass_armed && m_scan_running && m_scan_size > 0;
        break;
    case Event::Sync:
        wanted = m_sync_enabled && m_scan_running;
        break;
    case Event::Dma:
        wanted = m_dma_busy;
        break;
    }
    if (!wanted) {
        return;
    }
    const auto i = static_cast<size_t>(event);
    m_alarm_ns[i] = next_event_ns_locked(event, now_ns());
    // These three arrays are indexed by Event, so their order must stay Pass, Sync, Dma.
    static constexpr std::array<void (*)(void*), 3> kHandlers = {on_alarm_pass, on_alarm_sync, on_alarm_dma};
    static constexpr std::array<uint32_t, 3> kIrqs = {kIrqScanDma, kIrqScanTimer, kIrqSerialDma};
    static constexpr std::array<const char*, 3> kNames = {"GPDMA1_SCAN", "TIM_SCAN_CC1", "GPDMA1_LED"};
    m_alarm_id[i] = kern::alarm_at(tick_of(m_alarm_ns[i]), kIrqs[i], kNames[i], kHandlers[i],
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(m_alarm_serial[i])));
}

void FrontPanel::on_alarm_pass(void* arg) {
    front_panel().alarm(Event::Pass, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

void FrontPanel::on_alarm_sync(void* arg) {
    front_panel().alarm(Event::Sync, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

void FrontPanel::on_alarm_dma(void* arg) {
    front_panel().alarm(Event::Dma, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

// Runs as the interrupt of the event; the device's handler is called from here, with the time line standing
// at the event's moment.
void FrontPanel::alarm(Event event, uint64_t serial) {
    // The mask stays held while the device's handler runs, as a handler would run with interrupts
    // masked. m_delivering counts nested deliveries so that now_ns stays frozen until the
    // outermost one ends.
    InterruptMask mask;
    const auto i = static_cast<size_t>(event);
    if (serial != m_alarm_serial[i]) {
        return;
    }
    // The alarm has fired, so its id is forgotten, and a later cancel does not cancel a spent
    // alarm.
    m_alarm_id[i] = 0;
    ++m_delivering;
    m_event_ns = m_alarm_ns[i];
    switch (event) {
    case Event::Pass:
        if (m_pass_armed && m_scan_running && m_pass_callback != nullptr) {
            m_pass_callback(m_scan_context);
        }
        // Rescheduling after the callback lets the handler disarm or stop the scan and have that
        // take effect.
        schedule_locked(Event::Pass);
        break;
    case Event::Sync:
        if (m_sync_enabled && m_scan_running && m_sync_callback != nullptr) {
            m_sync_callback(m_scan_context);
        }
        schedule_locked(Event::Sync);
        break;
    case Event::Dma: {
        if (!m_dma_busy) {
            break;
        }
        m_dma_busy = false;
        m_dma_armed = false;
        m_latches_in_transfer = 0;
        // The whole DMA buffer reaches the chain at once, at the transfer's end time, not spread
        // over the transfer's duration.
        feed_locked(m_dma_bytes.data(), m_dma_bytes.size());
        end_of_stream_locked();
        if (m_latches_in_transfer > 0) {
            // Only transfers that latched data are recorded. The oldest entry is dropped once
            // kKeptTransfers are kept.
            if (m_transfers.size() == kKeptTransfers) {
                m_transfers.erase(m_transfers.begin());
            }
            m_transfers.push_back({kern::tick_count64(), m_dma_bytes.size(), m_latches_in_transfer,
                                   m_vsync_since_transfer, content_locked()});
            m_vsync_since_transfer = false;
        }
        if (m_serial_callback != nullptr) {
            m_serial_callback(m_serial_context);
        }
        break;
    }
    }
    publish_locked();
    // Once the count is back to zero, now_ns follows the kernel tick again.
    --m_delivering;
}

// ---- Power line -----------------------------------------------------------------------------------------

FrontPanel::Callback FrontPanel::power_changed_locked(bool before) {
    // A change in either direction publishes the picture, but only a falling level wipes the
    // chips. The returned callback is run by the caller after the mask is released.
    const bool after = power_level_locked();
    if (before == after) {
        return nullptr;
    }
    if (!after) {
        chips_lose_power_locked();
    }
    publish_locked();
    return m_power_irq_enabled ? m_power_callback : nullptr;
}

void FrontPanel::run_power_irq(void* arg) {
    auto* panel = static_cast<FrontPanel*>(arg);
    Callback callback = nullptr;
    void* context = nullptr;
    {
        InterruptMask mask;
        // The enable is read again at run time, because the interrupt may have been disabled
        // between the edge and this run.
        if (panel->m_power_irq_enabled) {
            callback = panel->m_power_callback;
            context = panel->m_power_context;
        }
    }
    if (callback != nullptr) {
        callback(context);
    }
}

void FrontPanel::power_init() {
    Callback edge = nullptr;
    {
        InterruptMask mask;
        const bool before = power_level_locked();
        m_power_configured = true;
        m_power_irq_enabled = false;
        m_power_callback = nullptr;
        m_power_context = nullptr;
        m_power_device_low = false;
        // The level change caused by configuring the pin is still applied to the chips, but no
        // interrupt is delivered because it was just disabled.
        edge = power_changed_locked(before);
    }
    (void)edge; // the interrupt is disabled
}

void FrontPanel::power_write(bool high) {
    Callback edge = nullptr;
    {
        InterruptMask mask;
        // Writes before power_init() are ignored, as for an unconfigured pin.
        if (!m_power_configured) {
            return;
        }
        const bool before = power_level_locked();
        m_power_device_low = !high;
        edge = power_changed_locked(before);
    }
    if (edge != nullptr) {
        kern::isr_run(kIrqPowerLine, "EXTI_DISPLAY_POWER", run_power_irq, this);
    }
}

bool FrontPanel::power_level() {
    InterruptMask mask;
    return power_level_locked();
}

void FrontPanel::power_attach(Callback callback, void* context) {
    InterruptMask mask;
    m_power_callback = callback;
    m_power_context = context;
    m_power_irq_enabled = true;
}

void FrontPanel::power_irq_enable(bool enable) {
    InterruptMask mask;
    m_power_irq_enabled = enable;
}

void FrontPanel::board_pull_power(bool low) {
    Callback edge = nullptr;
    {
        InterruptMask mask;
        const bool before = power_level_locked();
        m_power_board_low = low;
        edge = power_changed_locked(before);
    }
    if (edge != nullptr) {
        kern::isr_run(kIrqPowerLine, "EXTI_DISPLAY_POWER", run_power_irq, this);
    }
}

void FrontPanel::chips_lose_power_locked() {
    // Losing power clears every chip's registers, greyscale and output enable. It also drops any
    // partial word, pending LE run, Preactive state and frame position.
    m_chips = {};
    m_bit_count = 0;
    m_le_run = 0;
    m_after_preactive = false;
    m_position = 0;
}

// ---- Serial link ----------------------------------------------------------------------------------------

void FrontPanel::serial_init(uint8_t clock_prescaler, Callback callback, void* context) {
    InterruptMask mask;
    m_serial_on = true;
    // For example, if clock_prescaler + 1 equals kClockHz / 1,000,000, each byte takes 4 µs.
    m_byte_ns = static_cast<uint64_t>(clock_prescaler + 1) * kClocksPerByte * kNsPerSecond / kClockHz;
    m_serial_callback = callback;
    m_serial_context = context;
    m_dma_armed = false;
    m_dma_busy = false;
    cancel_locked(Event::Dma);
}

void FrontPanel::serial_deinit() {
    InterruptMask mask;
    m_serial_on = false;
    m_serial_callback = nullptr;
    m_serial_context = nullptr;
    m_dma_armed = false;
    m_dma_busy = false;
    cancel_locked(Event::Dma);
}

void FrontPanel::serial_write_byte(uint8_t byte) {
    InterruptMask mask;
    if (!m_serial_on) {
        return;
    }
    // The collision is counted and logged, but the byte is still clocked into the chain.
    if (m_dma_busy) {
        error_locked(ProtocolError::WriteWhileBusy, "byte", byte);
    }
    feed_locked(&byte, 1);
    // Each single byte ends the stream, so an LE run still high at its last pair is executed as a
    // command right away.
    end_of_stream_locked();
    publish_locked();
}

bool FrontPanel::serial_dma_arm(const uint8_t* data, size_t size) {
    InterruptMask mask;
    if (m_dma_busy) {
        return false;
    }
    // Only the pointer is kept here. The bytes are copied in serial_dma_start(), so the buffer
    // must stay valid until then and can be reused afterwards.
    m_dma_source = data;
    m_dma_size = size;
    m_dma_armed = true;
    return true;
}

bool FrontPanel::serial_dma_start() {
    InterruptMask mask;
    if (!m_dma_armed || m_dma_busy || !m_serial_on) {
        return false;
    }
    m_dma_busy = true;
    m_dma_bytes.assign(m_dma_source, m_dma_source + m_dma_size);
    // For example, 100 bytes at 4000 ns per byte complete 400 µs later, rounded up to the next
    // tick by tick_of.
    m_dma_end_ns = now_ns() + m_dma_size * m_byte_ns;
    schedule_locked(Event::Dma);
    return true;
}

// ---- Scan -----------------------------------------------------------------------------------------------

void FrontPanel::scan_init(const ScanConfig& config, const uint8_t* table, size_t size,
                           Callback pass_complete, Callback sync_compare, void* context) {
    InterruptMask mask;
    m_scan_config = config;
    m_scan_table = table;
    m_scan_size = size;
    m_pass_callback = pass_complete;
    m_sync_callback = sync_compare;
    m_scan_context = context;
    // Stops any running scan. scan_start() must be called again to resume it.
    m_scan_running = false;
    m_pass_armed = false;
    m_sync_enabled = false;
    cancel_locked(Event::Pass);
    cancel_locked(Event::Sync);
    publish_locked();
}

void FrontPanel::scan_start() {
    InterruptMask mask;
    if (m_scan_table == nullptr || m_scan_running) {
        return;
    }
    m_scan_running = true;
    // The start time anchors the grid of pass and sync events that next_event_ns_locked computes.
    m_scan_start_ns = now_ns();
    schedule_locked(Event::Pass);
    schedule_locked(Event::Sync);
    publish_locked();
}

void FrontPanel::scan_deinit() {
    InterruptMask mask;
    m_scan_running = false;
    m_scan_table = nullptr;
    m_scan_size = 0;
    m_pass_armed = false;
    m_sync_enabled = false;
    m_pass_callback = nullptr;
    m_sync_callback = nullptr;
    cancel_locked(Event::Pass);
    cancel_locked(Event::Sync);
    publish_locked();
}

void FrontPanel::scan_pass_irq(bool armed) {
    InterruptMask mask;
    m_pass_armed = armed;
    schedule_locked(Event::Pass);
}

void FrontPanel::scan_sync_irq(bool enabled) {
    InterruptMask mask;
    m_sync_enabled = enabled;
    schedule_locked(Event::Sync);
}

// ---- The LED driver chain -------------------------------------------------------------------------------

void FrontPanel::feed_locked(const uint8_t* bytes, size_t size) {
    // Without supply the bytes are lost, not stored for later.
    if (!power_level_locked()) {
        return; // the chips have no supply
    }
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = bytes[i];
        // Pairs go from high bits to low bits. In each pair the low bit is SDI and the high bit is
        // LE. For example, 0x81 clocks (SDI 0, LE 1) first and (SDI 1, LE 0) last.
        for (int pair = 3; pair >= 0; --pair) {
            clock_locked(((byte >> (2 * pair)) & 1) != 0, ((byte >> (2 * pair + 1)) & 1) != 0);
        }
    }
}

void FrontPanel::clock_locked(bool sdi, bool le) {
    // A command runs on the first clock with LE low after a run. m_bit_count, which includes the
    // LE-high clocks, is then reset, so the bit on this clock starts the next word.
    if (!le && m_le_run > 0) {
        command_locked(m_le_run);
        m_le_run = 0;
    }
    // The bits form a 256-entry ring buffer. Only the most recent bits before a command are read
    // back, through chain_word_locked.
    m_bits[m_bit_count & 0xFF] = sdi ? 1 : 0;
    ++m_bit_count;
    if (le) {
        ++m_le_run;
    }
}

void FrontPanel::end_of_stream_locked() {
    if (m_le_run > 0 && power_level_locked()) {
        command_locked(m_le_run);
    }
    m_le_run = 0;
}

uint16_t FrontPanel::chain_word_locked(int word) const {
    // Word 0 starts kChainBits clocks back and each word is read most significant bit first. This
    // is only called after whole_chain has passed, so m_bit_count is at least kChainBits.
    const uint32_t first = m_bit_count - kChainBits + static_cast<uint32_t>(word) * kWordBits;
    uint16_t value = 0;
    for (uint32_t i = 0; i < kWordBits; ++i) {
        value = static_cast<uint16_t>((value << 1) | m_bits[(first + i) & 0xFF]);
    }
    return value;
}

int FrontPanel::lines_locked() const {
    // Bits 12:8 of chip 0's first configuration word give the line count minus one. For example, a
    // field of 7 means 8 lines.
    return ((m_chips[0].cfg[0][0] >> 8) & 0x1F) + 1;
}

void FrontPanel::error_locked(ProtocolError kind, const char* what, uint32_t value) {
    const uint32_t count = ++m_errors[static_cast<size_t>(kind)];
    // Counting never stops; only the first 20 errors of each kind are printed.
    if (count <= kLoggedErrors) {
        std::fprintf(stderr, "front panel: protocol error: %s (%s %u)\n", error_name(kind), what, value);
    }
}

void FrontPanel::command_locked(uint32_t le_clocks) {
    const uint32_t clocks = m_bit_count;
    const bool after_preactive = m_after_preactive;
    // A Preactive flag is consumed by whatever command comes next, so Preactive must immediately
    // precede the register write it enables.
    m_after_preactive = false;
    const auto whole_chain = [&](const char* name) {
        const bool is_latch = le_clocks == kCmdDataLatch;
        // Fewer clocks than a full chain that do not make whole words count as a short word, for
        // example 40 clocks (two and a half words). A latch accepts more than a chain and reads
        // only the last kChainBits.
        if (clocks < kChainBits && clocks % kWordBits != 0) {
            error_locked(ProtocolError::ShortWord, name, clocks);
            return false;
        }
        if (is_latch ? clocks < kChainBits : clocks != kChainBits) {
            error_locked(ProtocolError::WrongWordCount, name, clocks);
            return false;
        }
        return true;
    };
    switch (le_clocks) {
    case kCmdDataLatch:
        if (whole_chain("clocks before DataLatch")) {
            for (int chip = 0; chip < kChips; ++chip) {
                // Each chip reads its three words in reverse order. The last of the three words
                // becomes element 0 of the triple, matching the cfg parts below.
                const int first_word = (kChips - 1 - chip) * 3; // the first words went farthest
                m_chips[chip].grey[m_position] = {chain_word_locked(first_word + 2),
                                                  chain_word_locked(first_word + 1),
                                                  chain_word_locked(first_word)};
            }
            // The position cycles through kChannels times the line count. For example, 16 channels
            // and 8 lines give 128 latches per frame before it wraps, and VSYNC also returns it to
            // 0.
            m_position = (m_position + 1) % static_cast<uint32_t>(kChannels * lines_locked());
            ++m_latches_in_transfer;
        }
        break;
    case kCmdVsync:
        m_position = 0;
        ++m_vsyncs;
        m_vsync_since_transfer = true;
        break;
    case kCmdPreactive:
        m_after_preactive = true;
        ++m_preactives;
        break;
    case kCmdWriteCfg1:
    case kCmdWriteCfg2:
    case kCmdWriteCfg3:
    case kCmdWriteCfg4:
    case kCmdEnOp:
    case kCmdDisOp:
        if (!after_preactive) {
            error_locked(ProtocolError::MissingPreactive, "command", le_clocks);
            break;
        }
        if (!whole_chain("clocks in register write")) {
            break;
        }
        for (int chip = 0; chip < kChips; ++chip) {
            const int first_word = (kChips - 1 - chip) * 3;
            // Enabling or disabling the outputs still requires Preactive and a full chain, but the
            // data words are not used.
            if (le_clocks == kCmdEnOp || le_clocks == kCmdDisOp) {
                m_chips[chip].outputs_on = le_clocks == kCmdEnOp;
                continue;
            }
            // Command codes 4, 6, 8 and 10 select configuration registers 0 to 3.
            auto& parts = m_chips[chip].cfg[(le_clocks - kCmdWriteCfg1) / 2];
            parts[2] = chain_word_locked(first_word);
            parts[1] = chain_word_locked(first_word + 1);
            parts[0] = chain_word_locked(first_word + 2);
        }
        break;
    default:
        error_locked(ProtocolError::UnknownCommand, "command", le_clocks);
        break;
    }
    // The bit count restarts after every command, including rejected ones.
    m_bit_count = 0;
}

// ---- Pictures -------------------------------------------------------------------------------------------

FrontPicture FrontPanel::content_locked() const {
    FrontPicture picture{};
    // Shows what was latched at each line, capped at kColumnsPerChip lines, regardless of scanning
    // or power.
    const int lines = std::min(lines_locked(), kColumnsPerChip);
    for (int chip = 0; chip < kChips; ++chip) {
        for (int line = 0; line < lines; ++line) {
            for (int channel = 0; channel < kChannels; ++channel) {
                const auto& rgb = m_chips[chip].grey[line * kChannels + channel];
                const int x = chip * kColumnsPerChip + line;
                const int y = row_of_channel(channel);
                for (int c = 0; c < 3; ++c) {
                    picture[(y * kFrontPanelWidth + x) * 3 + c] = colour_of(rgb[c]);
                }
            }
        }
    }
    return picture;
}

FrontPicture FrontPanel::visible_locked() const {
    FrontPicture picture{};
    const bool scanning = m_scan_running && m_scan_table != nullptr && m_scan_config.gclk_period > 0;
    // Without power, a running scan or a nonzero gclk period, the panel is dark.
    if (!power_level_locked() || !scanning) {
        return picture;
    }
    const size_t slots = std::min<size_t>(m_scan_size, static_cast<size_t>(lines_locked()));
    for (size_t slot = 0; slot < slots; ++slot) {
        // The scan table byte at slot i selects which physical column lights the greyscale latched
        // for line i.
        const int offset = column_offset_of_pattern(m_scan_table[slot]);
        if (offset < 0) {
            continue;
        }
        for (int chip = 0; chip < kChips; ++chip) {
            if (!m_chips[chip].outputs_on) {
                continue;
            }
            for (int channel = 0; channel < kChannels; ++channel) {
                const auto& rgb = m_chips[chip].grey[slot * kChannels + channel];
                const int x = chip * kColumnsPerChip + offset;
                const int y = row_of_channel(channel);
                for (int c = 0; c < 3; ++c) {
                    picture[(y * kFrontPanelWidth + x) * 3 + c] = colour_of(rgb[c]);
                }
            }
        }
    }
    return picture;
}

void FrontPanel::publish_locked() {
    panel_view().set_front(visible_locked());
}

// ---- Host side ------------------------------------------------------------------------------------------

uint16_t FrontPanel::chip_register(int chip, int reg, int part) {
    InterruptMask mask;
    // reg and part are 1-based. An out-of-range index makes .at() throw std::out_of_range.
    return m_chips.at(static_cast<size_t>(chip))
        .cfg.at(static_cast<size_t>(reg - 1))
        .at(static_cast<size_t>(part - 1));
}

bool FrontPanel::chip_outputs_on(int chip) {
    InterruptMask mask;
    return m_chips.at(static_cast<size_t>(chip)).outputs_on;
}

std::array<uint16_t, 3> FrontPanel::greyscale(int x, int y) {
    InterruptMask mask;
    // x selects the chip and its line, and y is mapped back to the chip's channel.
    const int chip = x / kColumnsPerChip;
    const int line = x % kColumnsPerChip;
    return m_chips.at(static_cast<size_t>(chip))
        .grey.at(static_cast<size_t>(line * kChannels + channel_of_row(y)));
}

uint32_t FrontPanel::protocol_errors(ProtocolError kind) {
    InterruptMask mask;
    return m_errors.at(static_cast<size_t>(kind));
}

uint32_t FrontPanel::protocol_errors_total() {
    InterruptMask mask;
    uint32_t total = 0;
    for (uint32_t count : m_errors) {
        total += count;
    }
    return total;
}

uint32_t FrontPanel::vsync_count() {
    InterruptMask mask;
    return m_vsyncs;
}

uint32_t FrontPanel::preactive_count() {
    InterruptMask mask;
    return m_preactives;
}

std::vector<FrontPanel::Transfer> FrontPanel::transfers() {
    InterruptMask mask;
    return m_transfers;
}

FrontPicture FrontPanel::picture() {
    InterruptMask mask;
    return visible_locked();
}

bool FrontPanel::scan_running() {
    InterruptMask mask;
    return m_scan_running;
}

void FrontPanel::power_on() {
    InterruptMask mask;
    // Pending alarms are cancelled first, so none fires into the reset state.
    for (Event event : {Event::Pass, Event::Sync, Event::Dma}) {
        cancel_locked(event);
    }
    m_power_configured = false;
    m_power_device_low = false;
    m_power_board_low = false;
    m_power_irq_enabled = false;
    m_power_callback = nullptr;
    m_power_context = nullptr;
    m_serial_on = false;
    m_serial_callback = nullptr;
    m_serial_context = nullptr;
    m_dma_source = nullptr;
    m_dma_size = 0;
    m_dma_armed = false;
    m_dma_busy = false;
    m_dma_bytes.clear();
    m_scan_config = {};
    m_scan_table = nullptr;
    m_scan_size = 0;
    m_scan_running = false;
    m_pass_armed = false;
    m_sync_enabled = false;
    m_pass_callback = nullptr;
    m_sync_callback = nullptr;
    m_scan_context = nullptr;
    m_delivering = 0;
    chips_lose_power_locked();
    m_latches_in_transfer = 0;
    m_vsync_since_transfer = false;
    // Error, VSYNC and Preactive counters and the kept transfers also restart from zero.
    m_errors = {};
    m_vsyncs = 0;
    m_preactives = 0;
    m_transfers.clear();
    publish_locked();
}

FrontPanel& front_panel() {
    static FrontPanel panel;
    return panel;
}

} // namespace host

// SPDX-License-Identifier: Apache-2.0
#include "oled_controller.h"

#include <kern/kern.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Models an OLED display controller fed byte by byte while selected, with the D/C pin choosing
// between commands and display data. Command bytes collect in m_pending until the opcode's
// parameter count is met, then run and are recorded; data bytes fill memory, two 4-bit pixels per
// byte, and step through the address window. While the display is on, a kernel alarm raises the
// frame pin's interrupt once per frame period. The picture is rebuilt from memory, COM and segment
// mapping, grey table, contrast and gamma, and sent to panel_view() on a supply change, a deselect
// and power_on. One mutex guards everything, and device callbacks and panel_view() run with it
// released.
constexpr size_t kComLines = 160;
constexpr size_t kSegments = 160;
constexpr size_t kPanelFirstCom = 40; // the panel's top row
constexpr uint8_t kLevelMax = 15;
constexpr unsigned kContrastFull = 127;
// Used as the exponent 1 / 2.2 when turning a level's light share into a colour value.
constexpr double kScreenGamma = 2.2;

// The identity grey table, index and value both a level 0 … 15; 0xB9 and power_on restore it.
constexpr std::array<uint8_t, 16> kLinearGrey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Parameter bytes of each command; -1 for a byte that is no command of this controller.
int parameters_of(uint8_t opcode) {
    switch (opcode) {
    case 0xAE:
    case 0xAF:
    case 0xA0:
    case 0xA1:
    case 0xC0:
    case 0xC8:
    case 0xA4:
    case 0xA5:
    case 0xA6:
    case 0xA7:
    case 0xB9:
        return 0;
    case 0x81:
    case 0xA2:
    case 0xD3:
    case 0xA8:
    case 0x20:
    case 0xD5:
    case 0xDA:
    case 0xBC:
    case 0xD9:
    case 0xDB:
    case 0xAD:
        return 1;
    case 0x21:
    case 0x22:
        return 2;
    case 0xD8:
        return 3;
    case 0xBE:
        return 15;
    default:
        return -1;
    }
}

// Space-separated two-digit upper-case hex, e.g. {0x81, 0x7F} gives "81 7F"; part holds a space,
// two digits and the terminator.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof(part), "%s%02X", text.empty() ? "" : " ", byte);
        text += part;
    }
    return text;
}

// Only an output mode drives the pin; an input or interrupt mode reads as low everywhere in this
// model.
bool is_output(DevicePin::Mode mode) {
    return mode == DevicePin::Mode::OutputPushPull || mode == DevicePin::Mode::OutputOpenDrain;
}

} // namespace

OledController::OledController() {
    m_grey = kLinearGrey;
}

// ---- Pins -------------------------------------------------------------------------------------------------

void OledController::ControlPin::device_set_mode(Mode mode) {
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_mode = mode;
    }
    // The lock is released first because control_pin_changed takes the same non-recursive mutex
    // itself.
    m_owner.control_pin_changed(*this);
}

void OledController::ControlPin::device_write(bool high) {
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_written = high;
    }
    m_owner.control_pin_changed(*this);
}

bool OledController::ControlPin::level() {
    std::lock_guard lock(m_owner.m_mutex);
    return is_output(m_mode) && m_written;
}

// A second attach fails and leaves the first callback in place; device_detach clears it.
bool OledController::Pin::device_attach(Callback callback, void* context) {
    std::lock_guard lock(m_owner.m_mutex);
    if (m_callback != nullptr) {
        return false;
    }
    m_callback = callback;
    m_context = context;
    return true;
}

void OledController::Pin::device_detach() {
    std::lock_guard lock(m_owner.m_mutex);
    m_callback = nullptr;
    m_context = nullptr;
}

void OledController::FramePin::device_set_mode(Mode mode) {
    std::lock_guard lock(m_owner.m_mutex);
    m_mode = mode;
}

// The controller drives this line; a device that drives it too changes nothing the controller sees.
void OledController::FramePin::device_write(bool high) {
    (void)high;
}

// The pulse is over within the frame's first line, long before anyone reads the pin after the interrupt.
bool OledController::FramePin::level() {
    return false;
}

// ---- Device side ------------------------------------------------------------------------------------------

bool OledController::dc_high_locked() const {
    return is_output(m_dc_pin.m_mode) && m_dc_pin.m_written;
}

// An enable pin that is not driven is held low on the board: no supply.
bool OledController::supply_on_locked() const {
    return is_output(m_supply_pin.m_mode) && m_supply_pin.m_written;
}

// Only the supply changes what shows; D/C is read byte by byte.
void OledController::control_pin_changed(const ControlPin& pin) {
    std::unique_lock lock(m_mutex);
    // D/C needs no republish because device_write samples it for each call.
    if (&pin == &m_supply_pin) {
        m_changed = true;
    }
    publish(lock);
}

void OledController::device_select(bool selected) {
    std::unique_lock lock(m_mutex);
    // Deselecting in the middle of a command logs it and drops its bytes, so the next transfer
    // starts with a fresh opcode.
    if (!selected && m_selected && !m_pending.empty()) {
        error_locked("command cut short by the end of the transfer: " + hex(m_pending));
        m_pending.clear();
    }
    m_selected = selected;
    // The picture is republished once per transfer, when the chip is released, not after every
    // byte.
    if (!selected) {
        publish(lock);
    }
}

void OledController::device_write(const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    // Bytes sent while not selected are dropped whole, with one error for the call.
    if (!m_selected) {
        error_locked(std::to_string(size) + " bytes while the chip is not selected");
        return;
    }
    // D/C is sampled once, so every byte of this call is treated as data or every byte as command.
    const bool data_mode = dc_high_locked();
    for (size_t i = 0; i < size; ++i) {
        byte_locked(data[i], data_mode);
    }
}

void OledController::byte_locked(uint8_t byte, bool data) {
    if (data) {
        // A data byte abandons a half-received command, and the byte itself is still stored.
        if (!m_pending.empty()) {
            error_locked("data byte while command " + hex(m_pending) + " waits for parameters");
            m_pending.clear();
        }
        data_locked(byte);
        return;
    }
    // Only a command's first byte is looked up; later bytes are taken as parameters even if they
    // match an opcode, so 0x81 0xAF sets contrast 0xAF rather than switching the display on. An
    // unknown opcode is dropped without starting a command.
    if (m_pending.empty()) {
        const int parameters = parameters_of(byte);
        if (parameters < 0) {
            error_locked("unknown command " + hex({byte}));
            return;
        }
        m_pending_wanted = static_cast<size_t>(parameters) + 1;
    }
    m_pending.push_back(byte);
    if (m_pending.size() == m_pending_wanted) {
        run_command_locked();
        m_pending.clear();
    }
}

void OledController::data_locked(uint8_t byte) {
    // Horizontal mode steps the column and wraps to the next row, vertical mode steps the row and
    // wraps to the next column; both wrap to the window's start after its last cell. With columns
    // 0 … 1 and rows 0 … 1, horizontal order is (0,0), (0,1), (1,0), (1,1), then (0,0) again.
    m_memory[m_row * kMemoryColumns + m_column] = byte;
    ++m_data_bytes;
    m_last_data_tick = kern::tick_count64();
    m_changed = true;
    if (m_vertical) {
        if (m_row < m_row_end) {
            ++m_row;
            return;
        }
        m_row = m_row_start;
        m_column = m_column < m_column_end ? m_column + 1 : m_column_start;
        return;
    }
    if (m_column < m_column_end) {
        ++m_column;
        return;
    }
    m_column = m_column_start;
    m_row = m_row < m_row_end ? m_row + 1 : m_row_start;
}

void OledController::run_command_locked() {
    const std::vector<uint8_t>& c = m_pending;
    // A rejected parameter returns before m_changed is set and before recording, so the command
    // shows only in the errors.
    auto bad = [&] { error_locked("parameter out of range: " + hex(c)); };
    switch (c[0]) {
    case 0xAE:
    case 0xAF:
        set_display_on_locked(c[0] == 0xAF);
        break;
    case 0x81:
        m_contrast = c[1];
        break;
    case 0xA0:
    case 0xA1:
        m_segment_remap = c[0] == 0xA1;
        break;
    case 0xC0:
    case 0xC8:
        m_com_reversed = c[0] == 0xC8;
        break;
    case 0xA2:
    case 0xD3:
        if (c[1] >= kComLines) {
            bad();
            return;
        }
        (c[0] == 0xA2 ? m_start_line : m_offset) = c[1];
        break;
    case 0xA8:
        // Mux parameters 15 … 159 give 16 … 160 active COM lines.
        if (c[1] < 15 || c[1] >= kComLines) {
            bad();
            return;
        }
        m_mux = static_cast<uint16_t>(c[1] + 1);
        break;
    case 0xA4:
    case 0xA5:
        m_entire_on = c[0] == 0xA5;
        break;
    case 0xA6:
    case 0xA7:
        m_inverse = c[0] == 0xA7;
        break;
    case 0xB9:
        m_grey = kLinearGrey;
        break;
    case 0xBE:
        // The 15 parameters become levels 1 … 15; level 0 keeps its value and always lights
        // nothing in picture_locked.
        std::copy(c.begin() + 1, c.end(), m_grey.begin() + 1);
        break;
    case 0x20:
        if (c[1] > 1) {
            bad();
            return;
        }
        m_vertical = c[1] == 1;
        break;
    case 0x21:
        // Setting a window also moves the current column to its start, while the current row stays
        // where it was; 0x22 does the same for rows.
        if (c[1] > c[2] || c[2] >= kMemoryColumns) {
            bad();
            return;
        }
        m_column_start = c[1];
        m_column_end = c[2];
        m_column = c[1];
        break;
    case 0x22:
        if (c[1] > c[2] || c[2] >= kMemoryRows) {
            bad();
            return;
        }
        m_row_start = c[1];
        m_row_end = c[2];
        m_row = c[1];
        break;
    default:
        // Known commands without a modelled effect still mark a change and are recorded.
        break; // set-up that changes nothing that shows
    }
    m_changed = true;
    // The record is bounded at kKeptCommands, oldest dropped first, and notes whether the supply
    // was on when each command ran.
    if (m_commands.size() == kKeptCommands) {
        m_commands.pop_front();
    }
    m_commands.push_back({c, supply_on_locked()});
}

void OledController::error_locked(const std::string& text) {
    // Only the first kLoggedErrors are printed and only the first kKeptErrors texts kept, while
    // the count keeps growing.
    if (m_error_count < kLoggedErrors) {
        std::fprintf(stderr, "OLED: %s\n", text.c_str());
    }
    ++m_error_count;
    if (m_errors.size() < kKeptErrors) {
        m_errors.push_back(text);
    }
}

// ---- Frame signal -----------------------------------------------------------------------------------------

void OledController::set_display_on_locked(bool on) {
    // A repeated 0xAF therefore does not restart the frame timing.
    if (on == m_display_on) {
        return;
    }
    m_display_on = on;
    if (on) {
        m_next_frame = kern::tick_count64() + kFramePeriodTicks;
        arm_frame_locked();
    } else if (m_alarm_armed) {
        // The serial is bumped so that an alarm already on its way finds itself stale in
        // frame_alarm.
        ++m_serial;
        kern::alarm_cancel(m_alarm_id);
        m_alarm_armed = false;
    }
}

void OledController::arm_frame_locked() {
    ++m_serial;
    // The serial travels as the alarm argument, cast through uintptr_t, and comes back in
    // on_frame_alarm.
    m_alarm_id = kern::alarm_at(m_next_frame, kFrameIrq, "EXTI", on_frame_alarm,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(m_serial)));
    m_alarm_armed = true;
}

void OledController::on_frame_alarm(void* arg) {
    oled_controller().frame_alarm(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

// Runs as the frame pin's interrupt.
void OledController::frame_alarm(uint64_t serial) {
    DevicePin::Callback callback = nullptr;
    void* context = nullptr;
    DevicePin::Mode mode = DevicePin::Mode::Input;
    {
        std::lock_guard lock(m_mutex);
        if (!m_alarm_armed || serial != m_serial) {
            return;
        }
        ++m_frame_signals;
        m_last_frame_tick = kern::tick_count64();
        // The next frame counts from the scheduled moment, not from the delivery tick, so late
        // delivery does not make the period drift.
        m_next_frame += kFramePeriodTicks;
        arm_frame_locked();
        callback = m_frame_pin.m_callback;
        context = m_frame_pin.m_context;
        mode = m_frame_pin.m_mode;
    }
    // The callback runs after the lock is released so it can call back into the pins; in both-edge
    // mode it runs twice, once for the pulse's rise and once for its fall.
    if (callback == nullptr) {
        return;
    }
    if (mode == DevicePin::Mode::InterruptRise || mode == DevicePin::Mode::InterruptBoth) {
        callback(context);
    }
    if (mode == DevicePin::Mode::InterruptFall || mode == DevicePin::Mode::InterruptBoth) {
        callback(context);
    }
}

// ---- Picture ----------------------------------------------------------------------------------------------

uint8_t OledController::level_at_locked(size_t x, size_t y) const {
    const size_t com = kPanelFirstCom + y;
    const size_t first = (kComLines - m_mux) / 2;
    const size_t end = first + m_mux;
    if (com < first || com >= end) {
        return 0;
    }
    const size_t line = m_com_reversed ? first + end - 1 - com : com;
    const size_t row = (line + m_start_line + m_offset) % kComLines;
    // Without remap, panel column x reads pixel 159 − x; with remap, pixel x. An even pixel is the
    // byte's low nibble, an odd one its high nibble.
    const size_t segment = kSegments - 1 - x;
    const size_t pixel = m_segment_remap ? kSegments - 1 - segment : segment;
    const uint8_t byte = m_memory[row * kMemoryColumns + pixel / 2];
    const uint8_t level = pixel % 2 == 0 ? byte & 0x0F : byte >> 4;
    // Entire-on shows full level regardless of memory and overrides inverse.
    if (m_entire_on) {
        return kLevelMax;
    }
    return m_inverse ? static_cast<uint8_t>(kLevelMax - level) : level;
}

BackPicture OledController::picture_locked() const {
    BackPicture picture{};
    // The picture stays all zero while the display is off or the supply enable is not driven high.
    if (!m_display_on || !supply_on_locked()) {
        return picture;
    }
    std::array<uint8_t, 16> light{};
    // Contrast above 127 counts as full. With the linear table and full contrast, level 8 gives
    // 255 × (8 / 15)^(1 / 2.2) ≈ 191.6, rounded to 192, and level 15 gives 255; when level 15's
    // grey value is 0, every level stays dark.
    const double current = std::min<unsigned>(m_contrast, kContrastFull) / static_cast<double>(kContrastFull);
    for (size_t level = 1; level <= kLevelMax; ++level) {
        const double share =
            m_grey[kLevelMax] == 0 ? 0.0 : static_cast<double>(m_grey[level]) / m_grey[kLevelMax];
        light[level] =
            static_cast<uint8_t>(std::lround(255.0 * std::pow(share * current, 1.0 / kScreenGamma)));
    }
    for (size_t y = 0; y < static_cast<size_t>(kBackPanelHeight); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(kBackPanelWidth); ++x) {
            picture[y * kBackPanelWidth + x] = light[level_at_locked(x, y)];
        }
    }
    return picture;
}

// Called with the lock held; returns with it released.
void OledController::publish(std::unique_lock<std::mutex>& lock) {
    // The picture is built under the lock, and set_back is called after the lock is released.
    if (!m_changed) {
        lock.unlock();
        return;
    }
    m_changed = false;
    const BackPicture picture = picture_locked();
    lock.unlock();
    panel_view().set_back(picture);
}

// ---- Host side --------------------------------------------------------------------------------------------

OledController::Levels OledController::levels() {
    std::lock_guard lock(m_mutex);
    Levels levels{};
    for (size_t y = 0; y < static_cast<size_t>(kBackPanelHeight); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(kBackPanelWidth); ++x) {
            levels[y * kBackPanelWidth + x] = level_at_locked(x, y);
        }
    }
    return levels;
}

BackPicture OledController::picture() {
    std::lock_guard lock(m_mutex);
    return picture_locked();
}

uint8_t OledController::memory_byte(size_t row, size_t column) {
    std::lock_guard lock(m_mutex);
    // Rows or columns outside memory read as 0.
    return row < kMemoryRows && column < kMemoryColumns ? m_memory[row * kMemoryColumns + column] : 0;
}

uint8_t OledController::contrast() {
    std::lock_guard lock(m_mutex);
    return m_contrast;
}

bool OledController::display_on() {
    std::lock_guard lock(m_mutex);
    return m_display_on;
}

bool OledController::supply_on() {
    std::lock_guard lock(m_mutex);
    return supply_on_locked();
}

std::vector<OledController::Command> OledController::commands() {
    std::lock_guard lock(m_mutex);
    return {m_commands.begin(), m_commands.end()};
}

uint64_t OledController::data_bytes() {
    std::lock_guard lock(m_mutex);
    return m_data_bytes;
}

uint64_t OledController::frame_signals() {
    std::lock_guard lock(m_mutex);
    return m_frame_signals;
}

uint64_t OledController::last_frame_signal_tick() {
    std::lock_guard lock(m_mutex);
    return m_last_frame_tick;
}

uint64_t OledController::last_data_tick() {
    std::lock_guard lock(m_mutex);
    return m_last_data_tick;
}

size_t OledController::protocol_errors() {
    std::lock_guard lock(m_mutex);
    return m_error_count;
}

std::vector<std::string> OledController::errors() {
    std::lock_guard lock(m_mutex);
    return m_errors;
}

void OledController::power_on() {
    std::unique_lock lock(m_mutex);
    // Cancelling the alarm and bumping the serial together stop any pending frame interrupt.
    if (m_alarm_armed) {
        kern::alarm_cancel(m_alarm_id);
        m_alarm_armed = false;
    }
    ++m_serial;
    // The pins return to inputs, and their callbacks are detached, so the device must attach again
    // after a power-on.
    m_dc_pin.m_mode = DevicePin::Mode::Input;
    m_dc_pin.m_written = false;
    m_dc_pin.m_callback = nullptr;
    m_dc_pin.m_context = nullptr;
    m_supply_pin.m_mode = DevicePin::Mode::Input;
    m_supply_pin.m_written = false;
    m_supply_pin.m_callback = nullptr;
    m_supply_pin.m_context = nullptr;
    m_frame_pin.m_mode = DevicePin::Mode::Input;
    m_frame_pin.m_callback = nullptr;
    m_frame_pin.m_context = nullptr;
    m_memory.fill(0);
    m_selected = false;
    m_pending.clear();
    m_pending_wanted = 0;
    m_display_on = false;
    m_contrast = 0x7F;
    m_segment_remap = false;
    m_com_reversed = false;
    m_start_line = 0;
    m_offset = 0;
    m_mux = kComLines;
    m_entire_on = false;
    m_inverse = false;
    m_grey = kLinearGrey;
    m_vertical = false;
    m_column_start = 0;
    m_column_end = kMemoryColumns - 1;
    m_row_start = 0;
    m_row_end = kMemoryRows - 1;
    m_column = 0;
    m_row = 0;
    m_commands.clear();
    m_data_bytes = 0;
    m_frame_signals = 0;
    m_last_frame_tick = 0;
    m_last_data_tick = 0;
    m_error_count = 0;
    m_errors.clear();
    // Forcing a change makes publish push the now black picture even if nothing else differs.
    m_changed = true;
    publish(lock);
}

// The one controller instance, which on_frame_alarm also reaches through this function.
OledController& oled_controller() {
    static OledController controller;
    return controller;
}

} // namespace host

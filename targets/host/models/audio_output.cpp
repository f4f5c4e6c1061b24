// SPDX-License-Identifier: Apache-2.0
#include "audio_output.h"

#include <kern/kern.h>

#include <algorithm>
#include <array>

namespace host {

namespace {

// Implements the sound path models. SaiModel paces its DMA with kernel alarms: device_start takes
// the first half and arms an alarm for the end of that half. Each alarm, run as the interrupt,
// takes the other half, re-arms for the next deadline, and then calls the device callback outside
// the lock. A serial bumped by arming, stopping and power_on lets a stale alarm recognise itself
// and return. Taken samples go into bounded per-playback records and, if a file is set, into a WAV
// file whose header is rewritten after each half. AmplifierPin records driven levels on a
// microsecond time line built from kernel ticks and its own spins.
constexpr uint64_t kTicksPerSecond = 1000;
constexpr size_t kWavHeaderSize = 44;
constexpr uint32_t kWavMaxSamples = 0x40000000;

// Bytes are written little-endian whatever the host's byte order, as the WAV format requires.
void put_le16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(uint8_t* out, uint32_t value) {
    put_le16(out, static_cast<uint16_t>(value));
    put_le16(out + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace

// ---- SaiModel -------------------------------------------------------------------------------------------

SaiModel::~SaiModel() {
    if (m_wav != nullptr) {
        std::fclose(m_wav);
    }
}

void SaiModel::device_configure(uint32_t frame_rate) {
    std::lock_guard lock(m_mutex);
    m_frame_rate = frame_rate;
    // The header holds the rate fields, so an open file gets its header rewritten with the new
    // rate at once.
    if (m_wav != nullptr) {
        write_wav_header_locked();
    }
}

void SaiModel::device_set_buffer(const int16_t* buffer, size_t depth) {
    std::lock_guard lock(m_mutex);
    m_buffer = buffer;
    m_depth = depth;
}

void SaiModel::device_set_callback(Callback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_context = context;
}

bool SaiModel::device_start() {
    std::lock_guard lock(m_mutex);
    // A depth below 2 would make halves of zero samples.
    if (m_running || m_buffer == nullptr || m_depth < 2) {
        return false;
    }
    m_running = true;
    m_start_tick = kern::tick_count64();
    m_halves_done = 0;
    // The oldest playback is dropped to stay at kKeptPlaybacks, and its samples are subtracted so
    // m_kept_samples stays the sum over m_playbacks.
    if (m_playbacks.size() == kKeptPlaybacks) {
        m_kept_samples -= m_playbacks.front().samples.size();
        m_playbacks.erase(m_playbacks.begin());
    }
    Playback playback;
    playback.start_tick = m_start_tick;
    playback.running = true;
    m_playbacks.push_back(std::move(playback));
    // The order matters. The new playback must exist before take_half_locked appends to back(),
    // and m_halves_done must be 0 so arm_locked aims at the end of the first half.
    take_half_locked(0);
    arm_locked();
    return true;
}

void SaiModel::device_stop() {
    std::lock_guard lock(m_mutex);
    if (!m_running) {
        return;
    }
    m_running = false;
    ++m_serial; // an alarm already handed over to run finds itself stale
    kern::alarm_cancel(m_alarm_id);
    // While running, back() is this run's playback, because device_start pushed it and power_on
    // clears the list only after stopping.
    Playback& playback = m_playbacks.back();
    playback.running = false;
    playback.stop_tick = kern::tick_count64();
}

bool SaiModel::device_running() {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool SaiModel::set_wav_file(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // Closing leaves the old file with the header written after its last half.
    if (m_wav != nullptr) {
        std::fclose(m_wav);
        m_wav = nullptr;
    }
    m_wav_samples = 0;
    if (path.empty()) {
        return true;
    }
    m_wav = std::fopen(path.c_str(), "wb");
    if (m_wav == nullptr) {
        return false;
    }
    write_wav_header_locked();
    return true;
}

std::vector<SaiModel::Playback> SaiModel::playbacks() {
    std::lock_guard lock(m_mutex);
    return m_playbacks;
}

std::vector<int16_t> SaiModel::samples() {
    std::lock_guard lock(m_mutex);
    std::vector<int16_t> all;
    for (const Playback& playback : m_playbacks) {
        all.insert(all.end(), playback.samples.begin(), playback.samples.end());
    }
    return all;
}

uint32_t SaiModel::frame_rate() {
    std::lock_guard lock(m_mutex);
    return m_frame_rate;
}

// Bumping the serial makes an alarm that fired but has not yet taken the lock return. The WAV file
// and its sample count are left as they are.
void SaiModel::power_on() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        ++m_serial;
        kern::alarm_cancel(m_alarm_id);
    }
    m_running = false;
    m_frame_rate = kDefaultFrameRate;
    m_buffer = nullptr;
    m_depth = 0;
    m_callback = nullptr;
    m_context = nullptr;
    m_playbacks.clear();
    m_kept_samples = 0;
}

// The end of the `halves`-th half since start, rounded down to the tick, so the pace has no drift.
uint64_t SaiModel::deadline_locked(uint64_t halves) const {
    const uint64_t half_samples = m_depth / 2;
    // With depth 4096 at 44117 Hz, halves 1, 2 and 3 end 46, 92 and 139 ticks after start.
    return m_start_tick + halves * half_samples * kTicksPerSecond / m_frame_rate;
}

void SaiModel::arm_locked() {
    // Each arming gets a fresh serial as the alarm argument, so only the most recently armed alarm
    // passes the check in alarm().
    ++m_serial;
    m_alarm_id = kern::alarm_at(deadline_locked(m_halves_done + 1), kIrq, "GPDMA1_SAI1", on_alarm,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(m_serial)));
}

void SaiModel::on_alarm(void* arg) {
    // The argument carries the serial, not a pointer; the model is reached through the
    // audio_output() singleton.
    audio_output().sai.alarm(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

// Runs as the DMA interrupt.
void SaiModel::alarm(uint64_t serial) {
    Callback callback = nullptr;
    void* context = nullptr;
    Event event = Event::HalfTransfer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || serial != m_serial) {
            return;
        }
        ++m_halves_done;
        // The half just played was the first one after an odd count: the DMA goes on with the second.
        const bool first_done = (m_halves_done % 2) == 1;
        event = first_done ? Event::HalfTransfer : Event::TransferComplete;
        // After the first alarm m_halves_done is 1: the half taken at start is reported as
        // HalfTransfer and the second half is taken. After the second alarm, TransferComplete is
        // reported and half 0 is taken again.
        take_half_locked(first_done ? 1 : 0);
        arm_locked();
        callback = m_callback;
        context = m_context;
    }
    // The callback runs after the lock is released, so it can call back into the model, for
    // example device_stop, without self-deadlock on the non-recursive mutex.
    if (callback != nullptr) {
        callback(event, context);
    }
}

void SaiModel::take_half_locked(size_t half) {
    const size_t half_samples = m_depth / 2;
    const size_t begin = half == 0 ? 0 : half_samples;
    const size_t end = half == 0 ? half_samples : m_depth;
    const size_t count = end - begin;
    m_playbacks.back().taken += count;
    // Older playbacks make room first. The current one is never dropped, so when it alone fills
    // the bound, kept is capped below instead.
    while (m_kept_samples + count > kKeptSamples && m_playbacks.size() > 1) {
        m_kept_samples -= m_playbacks.front().samples.size();
        m_playbacks.erase(m_playbacks.begin());
    }
    // kept may be 0 while taken still grows, so taken can exceed samples.size() once the bound is
    // reached.
    const size_t kept = std::min(count, kKeptSamples - m_kept_samples);
    std::vector<int16_t>& samples = m_playbacks.back().samples;
    samples.insert(samples.end(), m_buffer + begin, m_buffer + begin + kept);
    m_kept_samples += kept;
    // A WAV file counts its data in 32 bits: past 2 GiB the file stops growing.
    if (m_wav == nullptr || m_wav_samples > kWavMaxSamples) {
        return;
    }
    // The WAV file gets the whole half even when the test record was capped.
    std::vector<uint8_t> bytes((end - begin) * 2);
    for (size_t i = begin; i < end; ++i) {
        put_le16(&bytes[(i - begin) * 2], static_cast<uint16_t>(m_buffer[i]));
    }
    (void)std::fseek(m_wav, 0, SEEK_END);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), m_wav);
    m_wav_samples += static_cast<uint32_t>(end - begin);
    // Rewriting the header after every append keeps both size fields matching the data on disk.
    write_wav_header_locked();
}

void SaiModel::write_wav_header_locked() {
    std::array<uint8_t, kWavHeaderSize> header{};
    // For three halves of 2048 samples: 6144 samples, 12288 data bytes, RIFF size 12324.
    const uint32_t data_bytes = m_wav_samples * 2;
    std::copy_n("RIFF", 4, header.begin());
    put_le32(&header[4], 36 + data_bytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    put_le32(&header[16], 16);               // format chunk size
    put_le16(&header[20], 1);                // PCM
    put_le16(&header[22], 1);                // one channel
    put_le32(&header[24], m_frame_rate);     // frames a second
    put_le32(&header[28], m_frame_rate * 2); // bytes a second
    put_le16(&header[32], 2);                // bytes a frame
    put_le16(&header[34], 16);               // bits a sample
    std::copy_n("data", 4, header.begin() + 36);
    put_le32(&header[40], data_bytes);
    (void)std::fseek(m_wav, 0, SEEK_SET);
    (void)std::fwrite(header.data(), 1, header.size(), m_wav);
    (void)std::fflush(m_wav);
}

// ---- AmplifierPin ---------------------------------------------------------------------------------------

// While nothing but this pin's own waits moved the kernel clock, the cursor carries the exact microseconds;
// once time moved otherwise (the driver waited in the kernel), the time line starts again from the tick.
uint64_t AmplifierPin::now_us_locked() {
    const uint64_t tick = kern::tick_count64();
    // An unchanged tick since the last spin means only this pin's waits moved time, so the
    // sub-millisecond cursor stands. Otherwise the cursor jumps to tick × 1000, never backwards,
    // so recorded times never decrease.
    if (tick != m_tick_after_wait) {
        m_cursor_us = std::max(m_cursor_us, tick * 1000);
        // Until the next spin, later reads follow the tick.
        m_tick_after_wait = UINT64_MAX;
    }
    return m_cursor_us;
}

void AmplifierPin::device_write(bool high) {
    std::lock_guard lock(m_mutex);
    m_high = high;
    if (m_levels.size() == kKeptLevels) {
        // Dropping the oldest level keeps the record at kKeptLevels.
        m_levels.pop_front();
    }
    m_levels.push_back({now_us_locked(), high});
}

void AmplifierPin::device_delay_us(uint32_t us) {
    std::lock_guard lock(m_mutex);
    const uint64_t start = now_us_locked();
    kern::spin_us(us);
    // The cursor advances by exactly `us` from where it stood, so a 120 µs low followed by an edge
    // records start + 120 even though the kernel clock counts whole milliseconds.
    m_cursor_us = start + us;
    // The tick after the spin lets the next read tell whether anything besides this spin moved
    // time.
    m_tick_after_wait = kern::tick_count64();
}

std::vector<AmplifierPin::Level> AmplifierPin::levels() {
    std::lock_guard lock(m_mutex);
    return {m_levels.begin(), m_levels.end()};
}

bool AmplifierPin::high() {
    std::lock_guard lock(m_mutex);
    return m_high;
}

void AmplifierPin::power_on() {
    std::lock_guard lock(m_mutex);
    m_levels.clear();
    m_high = false;
    m_cursor_us = 0;
    m_tick_after_wait = UINT64_MAX;
}

AudioOutput& audio_output() {
    // A function-local static is created once, on first call, with thread-safe initialisation.
    static AudioOutput output;
    return output;
}

} // namespace host

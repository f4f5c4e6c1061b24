// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's sound path: SAI block A with its circular DMA channel, and the NS4168 amplifier's control pin.
// The hardware layer drives the device's side; tests and the simulator read what came out.
//
// The DMA is modelled as the consumer of the device's ping-pong buffer, paced by kernel alarms, so it runs
// in real and in virtual time alike: it takes a whole half as it starts on it (from start: the first half),
// and when that half's time has passed at the configured frame rate (2048 samples: about 46.4 ms) it starts
// on the other half and raises the half-transfer or transfer-complete interrupt. What it takes is what the
// speaker plays: it is kept per playback (start to stop) for tests and appended to a WAV file when one is
// set (the simulator's <state>/audio.wav). A half refilled after the DMA took it therefore plays its old
// samples, as on the board. What is kept for tests is bounded: the last 16 playbacks, and over all of them
// at most kKeptSamples samples (a long playback keeps its beginning; older playbacks make room first).

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class SaiModel {
  public:
    static constexpr uint32_t kIrq = 29; // the DMA channel's interrupt
    static constexpr uint32_t kDefaultFrameRate = 44100;
    static constexpr size_t kKeptPlaybacks = 16; // older playbacks are forgotten
    // Samples kept over all playbacks: about 47.5 s at 44100 Hz, 4 MiB.
    static constexpr size_t kKeptSamples = size_t{1} << 21;

    enum class Event : uint8_t { HalfTransfer, TransferComplete };
    using Callback = void (*)(Event event, void* context); // interrupt context

    struct Playback {
        uint64_t start_tick = 0;
        uint64_t stop_tick = 0; // while running: 0
        bool running = false;
        uint64_t taken = 0;           // samples the DMA took, kept or not
        std::vector<int16_t> samples; // the first ones it took, in order, as far as the bound allows
    };

    SaiModel() = default;
    SaiModel(const SaiModel&) = delete;
    SaiModel& operator=(const SaiModel&) = delete;
    ~SaiModel();

    // ---- Device side: the hardware layer, which calls start and stop with interrupts masked ------------
    void device_configure(uint32_t frame_rate);
    void device_set_buffer(const int16_t* buffer, size_t depth);
    void device_set_callback(Callback callback, void* context);
    // Takes the first half and arms the DMA; false (nothing done) when running already or without a buffer.
    bool device_start();
    // Stops the DMA; no interrupt of this run comes afterwards. Also when stopped.
    void device_stop();
    bool device_running();

    // ---- Host side --------------------------------------------------------------------------------------
    // Appends every sample from now on to a new 16-bit mono WAV file at `path` (truncated; the header is kept
    // valid after every half, so the file can be played at any moment). Empty: no file.
    bool set_wav_file(const std::string& path);
    std::vector<Playback> playbacks();
    // The samples of every kept playback, in order.
    std::vector<int16_t> samples();
    uint32_t frame_rate();
    // Power-on: stopped, no buffer, callback or recording (the WAV file stays).
    void power_on();

  private:
    static void on_alarm(void* arg);
    void alarm(uint64_t serial);
    uint64_t deadline_locked(uint64_t halves) const;
    void arm_locked();
    void take_half_locked(size_t half);
    void write_wav_header_locked();

    std::mutex m_mutex;
    uint32_t m_frame_rate = kDefaultFrameRate;
    const int16_t* m_buffer = nullptr;
    size_t m_depth = 0;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    bool m_running = false;
    uint64_t m_serial = 0;      // one per start; a late alarm of an earlier run is ignored
    uint64_t m_alarm_id = 0;    // the pending alarm while running
    uint64_t m_start_tick = 0;  // tick of the last start
    uint64_t m_halves_done = 0; // halves played since then
    std::vector<Playback> m_playbacks;
    size_t m_kept_samples = 0; // over all of m_playbacks
    std::FILE* m_wav = nullptr;
    uint32_t m_wav_samples = 0;
};

// The amplifier's control pin as the amplifier sees it: the levels the device drives, with their time (the
// last kKeptLevels of them). The time line is the kernel tick in microseconds, refined by the short waits the
// hardware layer spins between edges (the board times those with a hardware counter; the kernel clock only
// counts milliseconds).
class AmplifierPin {
  public:
    static constexpr size_t kKeptLevels = 1024; // a power-up takes 9 levels and a power-down one

    struct Level {
        uint64_t time_us;
        bool high;
    };

    // ---- Device side ------------------------------------------------------------------------------------
    void device_write(bool high);
    // A busy wait of `us` microseconds (moves the kernel clock in virtual time, sleeps in real time).
    void device_delay_us(uint32_t us);

    // ---- Host side --------------------------------------------------------------------------------------
    std::vector<Level> levels();
    bool high();
    // Power-on: low, nothing recorded.
    void power_on();

  private:
    uint64_t now_us_locked();

    std::mutex m_mutex;
    std::deque<Level> m_levels;
    bool m_high = false;
    uint64_t m_cursor_us = 0;
    uint64_t m_tick_after_wait = UINT64_MAX; // kernel tick right after the last spin, or none
};

struct AudioOutput {
    SaiModel sai;
    AmplifierPin amplifier_pin;

    void power_on() {
        sai.power_on();
        amplifier_pin.power_on();
    }
};

AudioOutput& audio_output();

} // namespace host

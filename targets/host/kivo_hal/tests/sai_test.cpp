// SPDX-License-Identifier: Apache-2.0
// The audio interface over the board's sound path model: set-up, the DMA's pace and order, the amplifier's
// pulse train, the WAV file and misuse.

#include "kivo_hal_sai.h"

#include "audio_output.h"

#include "core/kernel.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the SAI driver against the host audio model, checking what the model took rather than
// what the driver says. Every test goes through run_board, which powers the model on, empties the
// shared report list, fills g_buffer with distinct samples, and installs record_event before the
// device body runs. record_event is the interrupt callback. It stores each event with the kernel
// tick under g_mutex, and reports() copies the list out under the same lock. After the device run,
// results are compared with the model's playbacks, the amplifier pin levels, the WAV file and the
// device log, and misuse must crash the device with a given report.
constexpr size_t kDepth = 4096;
constexpr size_t kHalf = kDepth / 2;

struct Report {
    KivoHalSaiEvent event;
    uint32_t tick;
};

std::mutex g_mutex;
std::vector<Report> g_reports;
// Sample i holds i + 1, so any played sample can be traced to its index: position i of a playback
// must equal g_buffer[i % kDepth].
int16_t g_buffer[kDepth];

// Called from the model's alarm as the DMA interrupt, while reports() may read from the test
// thread, hence the lock.
void record_event(KivoHalSaiEvent event, void*) {
    std::lock_guard lock(g_mutex);
    g_reports.push_back({event, kivo_get_tick()});
}

std::vector<Report> reports() {
    std::lock_guard lock(g_mutex);
    return g_reports;
}

// A powered-on board, its set-up done, a buffer of distinct samples and the recording callback.
void run_board(const std::function<void()>& body) {
    host::audio_output().power_on();
    {
        std::lock_guard lock(g_mutex);
        g_reports.clear();
    }
    // Values 1..4096 fit int16_t and are all distinct, so a wrong half or offset shows as a
    // mismatch.
    for (size_t i = 0; i < kDepth; ++i) {
        g_buffer[i] = static_cast<int16_t>(i + 1);
    }
    // The buffer must be set before any kivo_hal_sai_start in the body, since the model refuses to
    // start without one, and the callback must be set before the first half ends.
    host_test::run_device([&] {
        kivo_hal_sai_init();
        kivo_hal_sai_set_buffer(g_buffer, kDepth);
        kivo_hal_sai_set_callback(record_event, nullptr);
        body();
    });
}

TEST(KivoHalSai, Init_LogsTheDividerForThe44100HzFrameRate) {
    run_board([] {});
    const std::string log = host_test::device_log();
    EXPECT_NE(log.find("[I][KivoHalSAI] \033[0mmckdiv: 34, real_freq: 44117\r\n"), std::string::npos);
    EXPECT_NE(log.find("[I][KivoHalSAI] \033[0merror: 0.04%\r\n"), std::string::npos);
    EXPECT_NE(log.find("[I][KivoHalSAI] \033[0mkivo_hal_sai_init done\r\n"), std::string::npos);
    // The model runs at the achieved rate, not the nominal 44100 Hz, so every timing below uses
    // 44117.
    EXPECT_EQ(host::audio_output().sai.frame_rate(), 44117u);
}

TEST(KivoHalSai, Dma_ReportsEachHalfInTurnOnTheFrameClock_UntilStopped) {
    uint32_t start = 0;
    uint32_t stop = 0;
    run_board([&] {
        kivo_hal_sai_start();
        start = kivo_get_tick();
        kivo_delay_tick(1000);
        kivo_hal_sai_stop();
        stop = kivo_get_tick();
        kivo_delay_tick(1000);
    });
    const std::vector<Report> got = reports();
    // 1000 ms hold 21 whole halves of 2048 frames at 44117 Hz (46.42 ms each).
    ASSERT_EQ(got.size(), 21u);
    for (size_t n = 0; n < got.size(); ++n) {
        EXPECT_EQ(got[n].event, n % 2 == 0 ? KivoHalSaiEventHalfTransfer : KivoHalSaiEventTransferComplete)
            << n;
        // Deadlines are computed from the start tick rather than chained, so rounding never
        // accumulates: report 0 at start + 2048000/44117 = 46, report 1 at 92, report 20 at
        // 43008000/44117 = 974, and a 22nd would fall at 1021, after the stop.
        EXPECT_EQ(got[n].tick, start + (n + 1) * kHalf * 1000 / 44117) << n;
    }
    const auto played = host::audio_output().sai.playbacks();
    ASSERT_EQ(played.size(), 1u);
    // The playback's stop tick is taken by the model inside kivo_hal_sai_stop, matching the tick
    // read right after it.
    EXPECT_EQ(played[0].stop_tick, stop);
    // The DMA took the half it started on at each report, and the first at the start.
    ASSERT_EQ(played[0].samples.size(), (got.size() + 1) * kHalf);
    // 22 halves are 45056 samples, the whole buffer eleven times over in order.
    for (size_t i = 0; i < played[0].samples.size(); ++i) {
        ASSERT_EQ(played[0].samples[i], g_buffer[i % kDepth]) << i;
    }
}

TEST(KivoHalSai, Start_PowersTheAmplifierUpWithTheFourPulsesOf65Hz_AndStopPowersItDown) {
    uint64_t started_us = 0;
    run_board([&] {
        kivo_hal_sai_start();
        // The model's start tick is in milliseconds. Scaling to microseconds puts it on the pin's
        // time line, which is the tick in microseconds refined by the pin's spins.
        started_us = host::audio_output().sai.playbacks().at(0).start_tick * 1000;
        kivo_delay_tick(100);
        kivo_hal_sai_stop();
    });
    // One level from set-up, eight from start and one from stop make the ten checked below.
    const auto levels = host::audio_output().amplifier_pin.levels();
    // Set-up drives it low; start: low 120 µs, high, then three times 5 µs high, 5 µs low, high; stop: low.
    ASSERT_EQ(levels.size(), 10u);
    EXPECT_FALSE(levels[0].high);
    // Times are taken relative to start's first edge, so the absolute value of the pin's cursor
    // does not matter.
    const uint64_t t0 = levels[1].time_us;
    const std::vector<std::pair<uint64_t, bool>> train = {
        {0, false},   {120, true}, {125, false}, {130, true},
        {135, false}, {140, true}, {145, false}, {150, true},
    };
    for (size_t i = 0; i < train.size(); ++i) {
        EXPECT_EQ(levels[1 + i].time_us - t0, train[i].first) << i;
        EXPECT_EQ(levels[1 + i].high, train[i].second) << i;
    }
    // The SAI starts once the amplifier has settled for 10 ms.
    EXPECT_GE(started_us, levels[8].time_us + 10000);
    EXPECT_FALSE(levels[9].high);
    EXPECT_GE(levels[9].time_us, started_us + 100000);
}

TEST(KivoHalSai, WavFile_HoldsEverySampleTaken_WithAValidHeader) {
    // The process id in the name keeps concurrent test processes from writing the same file.
    const std::string path =
        std::filesystem::temp_directory_path() / ("vorn-sai-" + std::to_string(getpid()) + ".wav");
    // Set before run_board because power_on keeps the WAV file. Its header is rewritten with 44117
    // Hz once the driver configures the rate.
    ASSERT_TRUE(host::audio_output().sai.set_wav_file(path));
    run_board([] {
        kivo_hal_sai_start();
        // Halves are taken at start and at ticks 46 and 92; the fourth would come at 3 × 2048000 /
        // 44117 = 139, after the stop.
        kivo_delay_tick(100); // three halves taken
        kivo_hal_sai_stop();
    });
    // An empty path closes the file, flushing it before it is read back.
    ASSERT_TRUE(host::audio_output().sai.set_wav_file(""));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // Little-endian read, matching how the model writes every header field.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    // Three halves of 2048 samples at two bytes each: 12288 data bytes.
    const size_t data = 3 * kHalf * 2;
    ASSERT_EQ(bytes.size(), 44 + data);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own eight bytes: the 36 remaining header bytes
    // plus the data.
    EXPECT_EQ(u32(4), 36 + data);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u32(20), 1u | 1u << 16); // PCM, one channel
    EXPECT_EQ(u32(24), 44117u);
    EXPECT_EQ(u32(28), 44117u * 2);
    EXPECT_EQ(u32(32), 2u | 16u << 16); // two bytes a frame, 16 bits
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), data);
    // Each sample is rebuilt from two little-endian bytes and must match the buffer in played
    // order.
    for (size_t i = 0; i < 3 * kHalf; ++i) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                                 static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
        ASSERT_EQ(sample, g_buffer[i % kDepth]) << i;
    }
}

TEST(KivoHalSaiDeathTest, Misuse_Crashes) {
    struct Case {
        const char* name;
        void (*call)();
        const char* report;
    };
    const Case cases[] = {
        {"start while running",
         [] {
             kivo_hal_sai_start();
             kivo_hal_sai_start();
         },
         "SAI running"},
        {"buffer while running",
         [] {
             kivo_hal_sai_start();
             kivo_hal_sai_set_buffer(g_buffer, kDepth);
         },
         "SAI running"},
        {"odd depth", [] { kivo_hal_sai_set_buffer(g_buffer, kDepth - 1); }, "kivo_check failed"},
        {"null buffer", [] { kivo_hal_sai_set_buffer(nullptr, kDepth); }, "kivo_check failed"},
    };
    for (const Case& c : cases) {
        // EXPECT_EXIT runs each case in a child process on a fresh board and matches the crash
        // report against the expected text.
        EXPECT_EXIT(run_board(c.call), testing::ExitedWithCode(host::kCrashExitStatus), c.report) << c.name;
    }
}

} // namespace

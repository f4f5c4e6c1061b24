// SPDX-License-Identifier: Apache-2.0
// The sound path model keeps bounded records however long the device plays.

#include "audio_output.h"

#include "core/kernel.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr size_t kDepth = 4096;
constexpr size_t kHalf = kDepth / 2;

TEST(SaiModel, LongPlayback_KeepsItsFirstSamplesUpToTheBound_AndOlderPlaybacksMakeRoom) {
    // GIVEN a buffer of distinct samples that the DMA takes for a minute, then for one more second (each run
    // stops halfway between two halves, away from the DMA's own deadlines)
    std::vector<int16_t> buffer(kDepth);
    for (size_t i = 0; i < kDepth; ++i) {
        buffer[i] = static_cast<int16_t>(i + 1);
    }
    host::SaiModel& sai = host::audio_output().sai;
    host::audio_output().power_on();
    std::vector<host::SaiModel::Playback> after_minute;
    host_test::run_device([&] {
        sai.device_set_buffer(buffer.data(), kDepth);
        ASSERT_TRUE(sai.device_start());
        kivo_delay_tick(60020);
        sai.device_stop();
        after_minute = sai.playbacks();
        ASSERT_TRUE(sai.device_start());
        kivo_delay_tick(1000);
        sai.device_stop();
    });

    ASSERT_EQ(after_minute.size(), 1u);
    const host::SaiModel::Playback& minute = after_minute[0];
    // 60.02 s hold 1292 whole halves of 2048 frames at 44100 Hz; the DMA took one more as it started.
    EXPECT_EQ(minute.taken, 1293u * kHalf);
    ASSERT_EQ(minute.samples.size(), host::SaiModel::kKeptSamples);
    for (size_t i = 0; i < minute.samples.size(); i += 997) {
        ASSERT_EQ(minute.samples[i], buffer[i % kDepth]) << i;
    }

    const auto played = sai.playbacks();
    ASSERT_EQ(played.size(), 1u); // the full minute made room for the new playback
    EXPECT_EQ(played[0].taken, 22u * kHalf);
    EXPECT_EQ(played[0].samples.size(), played[0].taken);
    EXPECT_EQ(sai.samples().size(), played[0].taken);
}

TEST(AmplifierPin, History_KeepsTheLatestLevels) {
    host::AmplifierPin& pin = host::audio_output().amplifier_pin;
    host::audio_output().power_on();
    constexpr size_t kWrites = host::AmplifierPin::kKeptLevels + 76;
    host_test::run_device([&] {
        for (size_t i = 0; i < kWrites; ++i) {
            pin.device_write((i % 2) == 1);
            pin.device_delay_us(1);
        }
    });
    const auto levels = pin.levels();
    ASSERT_EQ(levels.size(), host::AmplifierPin::kKeptLevels);
    // The first kept level is write 76 (low), the last is the last write (high), 1 µs apart each.
    EXPECT_FALSE(levels.front().high);
    EXPECT_TRUE(levels.back().high);
    EXPECT_EQ(levels.back().time_us - levels.front().time_us, host::AmplifierPin::kKeptLevels - 1);
    EXPECT_TRUE(pin.high());
}

} // namespace

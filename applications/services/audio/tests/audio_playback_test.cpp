// SPDX-License-Identifier: Apache-2.0
// Playing sound files: what the DMA takes from the buffer, when playback ends, cutting one sound by the next,
// a service that falls behind the DMA, and files that cannot be played.

#include "audio_test_fixture.h"

#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audio_test {
namespace {

constexpr size_t kHalf = 2048;

std::vector<int16_t> slice(const std::vector<int16_t>& samples, size_t begin, size_t end) {
    return {samples.begin() + static_cast<std::ptrdiff_t>(begin),
            samples.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Holds the service thread up for `ticks` while the DMA plays on: a subscriber of its hub (called in the
// service thread when it announces a new volume) waits until the test lets it go; `before_release` runs at
// the end of that wait.
void stall_service(Device& device, uint32_t ticks, const std::function<void()>& before_release = nullptr) {
    KivoSemaphore* gate = kivo_semaphore_alloc(1, 0);
    KivoPubSub* hub = audio_get_pubsub(device.audio);
    KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(
        hub,
        [](const void*, void* context) {
            (void)kivo_semaphore_acquire(static_cast<KivoSemaphore*>(context), KivoWaitForever);
        },
        gate);
    audio_set_volume(device.audio, 1.0f);
    kivo_delay_tick(ticks);
    if (before_release) {
        before_release();
    }
    (void)kivo_semaphore_release(gate);
    kivo_pubsub_unsubscribe(hub, subscription);
    kivo_semaphore_free(gate);
}

TEST(AudioPlayback, File_PlaysItsSamplesThenSilence_AndStopsOneHalfAfterItsEnd) {
    struct Case {
        const char* name;
        size_t samples;
        size_t taken;    // samples the DMA takes in all
        uint64_t halves; // halves played before the SAI stops
    };
    // The half after the end of the file is silent, and the DMA comes round to the silent half once more
    // before the service stops it.
    const Case cases[] = {
        {"3000 bytes", 1500, 3 * kHalf, 2},
        {"8192 bytes: the first refill finds the end", 4096, 3 * kHalf, 2},
        {"10000 bytes", 5000, 4 * kHalf, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> sound = tone(c.samples);
        run_with_audio(
            [&](Device& device) {
                ASSERT_TRUE(audio_play_file(device.audio, "/ext/sounds/s.snd"));
                kivo_delay_tick(2000);
                // The file was closed again.
                EXPECT_EQ(storage_common_remove(device.storage, "/ext/sounds/s.snd"), FSE_OK);
            },
            {.files = {{"sounds/s.snd", snd(sound)}}});
        const auto played = playbacks();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_FALSE(played[0].running);
        EXPECT_EQ(played[0].stop_tick - played[0].start_tick, ticks_for(c.halves));
        EXPECT_EQ(played[0].samples, then_silence(sound, c.taken));
        EXPECT_FALSE(host::audio_output().amplifier_pin.high()) << "amplifier left powered";
    }
}

TEST(AudioPlayback, Stop_EndsPlaybackAtTheNextBufferEvent_AndTheNextFilePlaysWhole) {
    const std::vector<int16_t> first = tone(20000, 1);
    const std::vector<int16_t> second = tone(1000, 2);
    run_with_audio(
        [&](Device& device) {
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/first.snd"));
            kivo_delay_tick(60); // the DMA plays the second half; the first holds samples 4096 to 6143
            audio_stop(device.audio);
            kivo_delay_tick(500);
            EXPECT_EQ(storage_common_remove(device.storage, "/ext/first.snd"), FSE_OK);
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/second.snd"));
            kivo_delay_tick(500);
        },
        {.files = {{"first.snd", snd(first)}, {"second.snd", snd(second)}}});
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].stop_tick - played[0].start_tick, ticks_for(2));
    EXPECT_EQ(played[0].samples, slice(first, 0, 3 * kHalf));
    EXPECT_EQ(played[1].samples, then_silence(second, 3 * kHalf));
}

TEST(AudioPlayback, SecondFile_CutsTheFirstAtOnce_AndPlaysFromItsStart) {
    const std::vector<int16_t> first = tone(20000, 1);
    const std::vector<int16_t> second = tone(3000, 2);
    uint32_t asked = 0;
    run_with_audio(
        [&](Device& device) {
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/first.snd"));
            kivo_delay_tick(60);
            asked = kivo_get_tick();
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/second.snd"));
            kivo_delay_tick(1000);
        },
        {.files = {{"first.snd", snd(first)}, {"second.snd", snd(second)}}});
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].stop_tick, asked);
    EXPECT_EQ(played[0].samples, slice(first, 0, 2 * kHalf));
    EXPECT_EQ(played[1].samples, then_silence(second, 3 * kHalf));
}

int32_t play_second(void* context) {
    Device* device = static_cast<Device*>(context);
    return audio_play_file(device->audio, "/ext/second.snd") ? 1 : 0;
}

TEST(AudioPlayback, HalvesReportedForACutSound_RefillNothingOfTheNextOne) {
    // GIVEN a sound whose two halves were reported played while the service was held up
    // WHEN a new sound is asked for before the service took those reports
    // THEN the new sound plays in order from its first sample, and no underrun is seen
    const std::vector<int16_t> first = tone(40000, 1);
    const std::vector<int16_t> second = tone(10000, 2);
    run_with_audio(
        [&](Device& device) {
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/first.snd"));
            KivoThread* player = kivo_thread_alloc_ex("player", 4096, play_second, &device);
            stall_service(device, 100, [&] {
                // Queued behind the volume, so handled before the reports.
                kivo_thread_start(player);
                kivo_delay_tick(1);
            });
            kivo_thread_join(player);
            EXPECT_EQ(kivo_thread_get_return_code(player), 1);
            kivo_thread_free(player);
            kivo_delay_tick(1000);
        },
        {.files = {{"first.snd", snd(first)}, {"second.snd", snd(second)}}});
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].samples, then_silence(second, 6 * kHalf));
    EXPECT_EQ(host_test::device_log().find("Possible SAI underrun"), std::string::npos);
}

TEST(AudioPlayback, ServiceHeldUpPastBothHalves_LogsAnUnderrunAndPlaysOnToTheEnd) {
    const std::vector<int16_t> sound = tone(40000, 3);
    run_with_audio(
        [&](Device& device) {
            ASSERT_TRUE(audio_play_file(device.audio, "/ext/long.snd"));
            stall_service(device, 100);
            kivo_delay_tick(3000);
        },
        {.files = {{"long.snd", snd(sound)}}});
    EXPECT_NE(host_test::device_log().find("[W][Audio] \033[0mPossible SAI underrun"), std::string::npos);
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_FALSE(played[0].running);
    const std::vector<int16_t>& taken = played[0].samples;
    // Both halves played once more while the service was held up; then it refilled both and went on in order
    // to the end of the file.
    EXPECT_EQ(slice(taken, 0, 2 * kHalf), slice(sound, 0, 2 * kHalf));
    EXPECT_EQ(slice(taken, 2 * kHalf, 3 * kHalf), slice(sound, 0, kHalf));
    size_t last = taken.size();
    while (last > 0 && taken[last - 1] == 0) {
        --last;
    }
    ASSERT_GE(last, kHalf);
    EXPECT_EQ(slice(taken, last - kHalf, last), slice(sound, sound.size() - kHalf, sound.size()));
}

TEST(AudioPlayback, MissingOrEmptyFile_ReturnsFalse_LogsAndLeavesTheFileClosed) {
    struct Case {
        const char* path;
        const char* log;
        FS_Error remove; // removing the path afterwards: not refused as open
    };
    const Case cases[] = {
        {"/ext/missing.snd", "[E][Audio] \033[0mFailed to open file: /ext/missing.snd", FSE_NOT_EXIST},
        {"/ext/empty.snd", "[E][Audio] \033[0mFailed to load file data: /ext/empty.snd", FSE_OK},
    };
    const std::vector<int16_t> good = tone(100);
    run_with_audio(
        [&](Device& device) {
            for (const Case& c : cases) {
                EXPECT_FALSE(audio_play_file(device.audio, c.path)) << c.path;
                kivo_delay_tick(200);
                EXPECT_NE(host_test::device_log().find(c.log), std::string::npos) << c.path;
                EXPECT_EQ(storage_common_remove(device.storage, c.path), c.remove) << c.path;
            }
            EXPECT_TRUE(audio_play_file(device.audio, "/ext/good.snd"));
            kivo_delay_tick(500);
        },
        {.files = {{"empty.snd", ""}, {"good.snd", snd(good)}}});
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].samples, then_silence(good, 3 * kHalf));
}

// GIVEN a sound file held open by someone writing it (an upload, a shell) THEN playing it fails at once
// instead of leaving the service waiting for the file (and every caller waiting on the service).
TEST(AudioPlayback, FileOpenElsewhere_FailsAtOnce_AndPlaysOnceItIsFree) {
    const std::vector<int16_t> sound = tone(100);
    run_with_audio(
        [&](Device& device) {
            File* holder = storage_file_alloc(device.storage);
            ASSERT_TRUE(storage_file_open(holder, "/ext/held.snd", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
            const uint32_t start = kivo_get_tick();
            EXPECT_FALSE(audio_play_file(device.audio, "/ext/held.snd"));
            EXPECT_LT(kivo_get_tick() - start, 10u);
            EXPECT_NE(host_test::device_log().find("[E][Audio] \033[0mFailed to open file: /ext/held.snd"),
                      std::string::npos);
            EXPECT_TRUE(storage_file_close(holder));
            storage_file_free(holder);
            EXPECT_TRUE(audio_play_file(device.audio, "/ext/held.snd"));
            kivo_delay_tick(500);
        },
        {.files = {{"held.snd", snd(sound)}}});
    const auto played = playbacks();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].samples, then_silence(sound, 3 * kHalf));
}

} // namespace
} // namespace audio_test

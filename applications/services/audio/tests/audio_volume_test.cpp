// SPDX-License-Identifier: Apache-2.0
// The volume: scaling of the samples, the settings file, the hub, and misuse.

#include "audio_test_fixture.h"
#include "storage_test_fixture.h"

#include "core/kernel.h"
#include "core/pubsub.h"

#include <host/halt.h>

#include <device_test.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace audio_test {
namespace {

// Samples in one half of the DMA buffer; each playback below is expected to last three halves, the
// sound followed by zeros.
constexpr size_t kHalf = 2048;

TEST(AudioVolume, SamplesAreScaledAndRoundedHalfAwayFromZero) {
    // Holds both extremes and odd values, so that halving shows the rounding: at 0.5, 3 → 1.5 → 2,
    // -3 → -2, 1 → 0.5 → 1, 32767 → 16383.5 → 16384, 7 → 3.5 → 4.
    const std::vector<int16_t> sound = {3, -3, 1, -1, 32767, -32768, 5, -5, 0, 7};
    struct Case {
        float volume;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {1.0f, sound},
        {0.5f, {2, -2, 1, -1, 16384, -16384, 3, -3, 0, 4}},
        {0.0f, std::vector<int16_t>(sound.size(), 0)},
    };
    run_with_audio(
        [&](Device& device) {
            // Each case sets its volume and plays once; the 500-tick wait lets that playback end
            // before the next volume is set, so playbacks() holds one entry per case, in case
            // order.
            for (const Case& c : cases) {
                audio_set_volume(device.audio, c.volume);
                ASSERT_TRUE(audio_play_file(device.audio, "/ext/s.snd"));
                kivo_delay_tick(500);
            }
        },
        {.files = {{"s.snd", snd(sound)}}});
    // Read after run_with_audio has returned, so the device has stopped and no playback is still
    // growing.
    const auto played = playbacks();
    ASSERT_EQ(played.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(played[i].samples, then_silence(cases[i].expected, 3 * kHalf))
            << "volume " << cases[i].volume;
    }
}

TEST(AudioVolume, SetVolume_IsStoredAnnouncedAndReadBackAtTheNextStart) {
    int announced = 0;
    run_with_audio([&](Device& device) {
        KivoPubSub* hub = audio_get_pubsub(device.audio);
        // The callback is a lambda without captures, so it converts to a plain function pointer;
        // the counter reaches it through the context argument instead.
        KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(
            hub,
            [](const void* message, void* context) {
                // Only volume updates are counted; any other audio event leaves the counter alone.
                if (static_cast<const AudioEvent*>(message)->type == AudioEventVolumeUpdate) {
                    ++*static_cast<int*>(context);
                }
            },
            &announced);
        audio_set_volume(device.audio, 0.25f);
        EXPECT_FLOAT_EQ(audio_get_volume(device.audio), 0.25f);
        // Unsubscribed inside the body, while the hub still exists.
        kivo_pubsub_unsubscribe(hub, subscription);
    });
    EXPECT_EQ(announced, 1);
    const std::string stored =
        storage_test::read_host_file(storage_test::volume_dir("ext") + "/apps_data/audio/audio.json");
    // The exact text the service writes: tab-indented, the number in its shortest form.
    EXPECT_EQ(stored, "{\n\t\"volume\":\t0.25\n}");
    float volume = -1.0f;
    // A second device starts with the file written before it, so the value can only come from
    // reading the file at start.
    run_with_audio([&](Device& device) { volume = audio_get_volume(device.audio); },
                   {.files = {{"apps_data/audio/audio.json", stored}}});
    EXPECT_FLOAT_EQ(volume, 0.25f);
}

// GIVEN the settings file held open elsewhere (a shell writing it) THEN a new volume takes effect without
// the service waiting for the file, and the file is left as its holder has it.
TEST(AudioVolume, SettingsFileOpenElsewhere_VolumeAppliesUnsaved_NothingWaits) {
    // A compact layout unlike the service's own, so any rewrite of the file would show in the
    // check after the run.
    const std::string stored = "{\"volume\":0.5}";
    run_with_audio(
        [&](Device& device) {
            File* holder = storage_file_alloc(device.storage);
            ASSERT_TRUE(storage_file_open(holder, "/ext/apps_data/audio/audio.json", FSAM_READ_WRITE,
                                          FSOM_OPEN_EXISTING));
            const uint32_t start = kivo_get_tick();
            audio_set_volume(device.audio, 0.25f);
            EXPECT_FLOAT_EQ(audio_get_volume(device.audio), 0.25f);
            // Fewer than 10 ticks: setting the volume did not wait for the holder to close the
            // file.
            EXPECT_LT(kivo_get_tick() - start, 10u);
            EXPECT_NE(host_test::device_log().find(
                          "[W][Audio] \033[0m/data/audio.json is in use: volume not saved"),
                      std::string::npos);
            // The holder closes the file before the device stops; the file must still hold the
            // original text afterwards.
            EXPECT_TRUE(storage_file_close(holder));
            storage_file_free(holder);
        },
        {.files = {{"apps_data/audio/audio.json", stored}}});
    EXPECT_EQ(storage_test::read_host_file(storage_test::volume_dir("ext") + "/apps_data/audio/audio.json"),
              stored);
}

TEST(AudioVolume, StoredVolume_IsClampedToZeroToOne_AndDefaultsToOne) {
    struct Case {
        const char* file; // null: no settings file
        float expected;
    };
    // 1.5 and 1e300 (beyond float) clamp to 1, -0.25 clamps to 0; a non-number value or text that
    // is not JSON gives the default 1.
    const Case cases[] = {
        {nullptr, 1.0f},
        {"{\"volume\": 0.75}", 0.75f},
        {"{\"volume\": 1.5}", 1.0f},
        {"{\"volume\": -0.25}", 0.0f},
        {"{\"volume\": 1e300}", 1.0f},
        {"{\"volume\": \"loud\"}", 1.0f},
        {"not json", 1.0f},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so a case with a null file starts with no settings file at
        // all.
        AudioOptions options;
        if (c.file != nullptr) {
            options.files["apps_data/audio/audio.json"] = c.file;
        }
        float volume = -1.0f;
        run_with_audio([&](Device& device) { volume = audio_get_volume(device.audio); }, options);
        EXPECT_FLOAT_EQ(volume, c.expected) << (c.file != nullptr ? c.file : "no file");
    }
    // A missing file is filled in with the default.
    run_with_audio([](Device&) {});
    EXPECT_EQ(storage_test::read_host_file(storage_test::volume_dir("ext") + "/apps_data/audio/audio.json"),
              "{\n\t\"volume\":\t1\n}");
}

TEST(AudioMisuseDeathTest, BadArguments_Crash) {
    struct Case {
        const char* name;
        void (*call)(Audio* audio);
        const char* report;
    };
    const Case cases[] = {
        {"volume 1.5", [](Audio* a) { audio_set_volume(a, 1.5f); }, "volume out of range"},
        {"volume below 0", [](Audio* a) { audio_set_volume(a, -0.01f); }, "volume out of range"},
        {"volume NaN", [](Audio* a) { audio_set_volume(a, std::nanf("")); }, "volume out of range"},
        {"null file name", [](Audio* a) { (void)audio_play_file(a, nullptr); }, "kivo_check failed"},
        {"null audio", [](Audio*) { (void)audio_get_volume(nullptr); }, "kivo_check failed"},
    };
    for (const Case& c : cases) {
        // EXPECT_EXIT runs the call in a child process, so each crash ends only that child; the
        // exit code must be the host's crash status and the output must match the case's report.
        EXPECT_EXIT(run_with_audio([&](Device& device) { c.call(device.audio); }),
                    testing::ExitedWithCode(host::kCrashExitStatus), c.report)
            << c.name;
    }
}

} // namespace
} // namespace audio_test

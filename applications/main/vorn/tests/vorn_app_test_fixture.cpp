// SPDX-License-Identifier: Apache-2.0
#include "vorn_app_test_fixture.h"

#include "applications_entries.h"
#include "intercom.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <audio_output.h>
#include <coprocessor.h>
#include <intercom_wires.h>
#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace vorn_app_test {

namespace {

// Stacks as in the service and application tables.
constexpr uint32_t kIntercomStack = 2048;
constexpr uint32_t kAudioStack = 2048;
constexpr uint32_t kStatusLightsStack = 1024;
constexpr uint32_t kMatterStack = 4096;
constexpr uint32_t kAppStack = 4096;
// Ticks the intercom gets to report sync after it starts. On timeout, the ASSERT in start_more
// returns from that lambda before the application thread is made.
constexpr uint32_t kSyncTimeout = 3000;

// Relative to the ext volume: stored_settings joins it to volume_dir("ext"), and run_with_app
// passes it among the GUI fixture's ext_files so it exists before boot.
const char* const kSettingsPath = "apps_data/vorn/settings.json";

// 50 ms of a loud square wave: the application's sounds in these tests.
std::string tone() {
    std::string pcm;
    // Writes 2205 little-endian 16-bit samples, 4410 bytes in all. The sign flips every 50
    // samples, so one period is 100 samples and no sample is zero, which makes the whole tone
    // count in played_samples.
    for (int i = 0; i < 2205; i++) {
        const int16_t sample = (i / 50) % 2 == 0 ? 8000 : -8000;
        pcm.push_back(static_cast<char>(sample & 0xFF));
        pcm.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
    return pcm;
}
// Built once at static initialisation; each run copies it into the three sound files.
const std::string kTone = tone();

std::filesystem::path next_model_dir() {
    // The process id plus a per-process counter give each run its own Matter service folder,
    // within one process and across parallel test processes. remove_all drops whatever an earlier
    // process with the same id left there.
    static std::atomic<unsigned> counter{0};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorn_app_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace

void Rig::click(InputKey key) {
    gui.press(key, InputTypePress);
    gui.press(key, InputTypeShort);
    gui.press(key, InputTypeRelease);
    gui.settle();
}

void Rig::wait_ms(uint32_t ms) {
    kivo_delay_ms(ms);
}

bool Rig::wait_until(const std::function<bool()>& done, uint32_t timeout) {
    return host_test::wait_until(done, timeout);
}

size_t Rig::played_samples() {
    // Counts non-zero samples rather than the buffer length, so silence on the output is ignored;
    // the tests compare two readings to tell that a sound was played.
    size_t loud = 0;
    for (const int16_t sample : host::audio_output().sai.samples()) {
        loud += sample != 0 ? 1 : 0;
    }
    return loud;
}

void run_with_app(const std::function<void(Rig& rig)>& body, const Options& options) {
    const auto model_dir = next_model_dir();
    // Both services log to no-op callbacks. They live on this stack and are used by start_more,
    // the body and the Rig, so they must outlive run_with_gui.
    coproc::StatusLightsService lights([](const std::string&) {});
    coproc::MatterService matter(model_dir, [](const std::string&) {});
    KivoThread* app = nullptr;
    uint64_t stand_in = 0;

    host::audio_output().power_on();
    gui_service_test::Options gui_options;
    for (const char* sound : {"countdown_tick.snd", "countdown_finish.snd", "session_completed.snd"}) {
        gui_options.ext_files.emplace_back(std::string("apps_assets/vorn/sounds/") + sound, kTone);
    }
    if (options.settings.has_value()) {
        gui_options.ext_files.emplace_back(kSettingsPath, *options.settings);
    }
    // Runs as the GUI fixture's extra start. The coprocessor gets the lights and Matter services
    // before any device service starts, and the intercom must reach sync before the audio,
    // status-lights and Matter services are started.
    gui_options.start_more = [&] {
        host::intercom_wires().device_power_on();
        coproc::Coprocessor& coprocessor = coproc::coprocessor_restart();
        coprocessor.add_service(&lights);
        coprocessor.add_service(&matter);
        host_test::start_service("IntercomSrv", "intercom", kIntercomStack, intercom_srv);
        auto* intercom = static_cast<Intercom*>(kivo_record_open(RECORD_INTERCOM));
        ASSERT_TRUE(host_test::wait_until([&] { return intercom_is_in_sync(intercom); }, kSyncTimeout));
        kivo_record_close(RECORD_INTERCOM);
        host_test::start_service("AudioSrv", "audio", kAudioStack, audio_srv);
        host_test::start_service("StatusLightsSrv", "status_lights", kStatusLightsStack, status_lights_srv);
        host_test::start_service("MatterSrv", "matter", kMatterStack, matter_srv);

        for (const char* name : options.stand_in_records) {
            kivo_record_create(name, &stand_in);
        }
        app = kivo_thread_alloc_ex(options.appid, kAppStack,
                                   options.entry != nullptr ? options.entry : vorn_app, nullptr);
        kivo_thread_set_appid(app, options.appid);
        kivo_thread_start(app);
    };
    gui_options.stop_more = [&] {
        if (app != nullptr) {
            EXPECT_TRUE(kivo_thread_signal(app, KivoSignalExit, nullptr));
            kivo_thread_join(app);
            kivo_thread_free(app);
        }
        for (const char* name : options.stand_in_records) {
            EXPECT_TRUE(kivo_record_destroy(name));
        }
        // No interrupt from the model may reach the device once it stops.
        coproc::coprocessor_shutdown();
    };
    gui_service_test::run_with_gui(
        [&](gui_service_test::Rig& gui) {
            // start_more stops at a failed ASSERT before it creates the thread, so a null app
            // means set-up already failed and the body is skipped.
            if (app == nullptr) {
                return;
            }
            // The application is up once it has put the lights out at the end of its start.
            ASSERT_TRUE(host_test::wait_until([&] {
                // Any RunPreset command in the lights' history counts, whatever its preset;
                // wait_until's default timeout applies.
                for (const coproc::LightCommand& command : lights.history()) {
                    if (command.id == coproc::LightCommand::Id::RunPreset) {
                        return true;
                    }
                }
                return false;
            }));
            Rig rig{gui, lights, matter};
            body(rig);
        },
        gui_options);
    // Removed only after the GUI fixture has run stop_more, which shuts the coprocessor and its
    // Matter service down.
    std::filesystem::remove_all(model_dir);
}

std::string stored_settings() {
    return storage_test::read_host_file(storage_test::volume_dir("ext") + "/" + kSettingsPath);
}

} // namespace vorn_app_test

// SPDX-License-Identifier: Apache-2.0
#include "back_display_test_fixture.h"

#include "applications_entries.h"
#include "light_sensor.h"

#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <storage_test_fixture.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace back_display_test {

namespace {

constexpr uint32_t kBackDisplayStack = 4096;
constexpr uint32_t kSettleMs = 50;

// The settings file lives on the test's "ext" volume: the prepare hook writes it there before the
// services boot and stored_config reads it back after the run, so both go through this one path.
std::string config_path() {
    return storage_test::volume_dir("ext") + "/apps_data/back_display/config.json";
}

} // namespace

void Rig::publish_level(uint8_t level) {
    LightSensorEvent event = {};
    event.type = LightSensorEventTypeLightLevelChanged;
    event.light_level = level;
    kivo_pubsub_publish(light_events, &event);
}

void Rig::wait_frame_signals(uint64_t count) {
    // The target counts from the signals already raised when the call starts. The wait allows one
    // frame period more than the count: for a count of 2 that is 3 × kFramePeriodTicks ticks. On
    // timeout ASSERT_TRUE fails the test and returns from this function only.
    const uint64_t target = oled.frame_signals() + count;
    ASSERT_TRUE(wait_until([&] { return oled.frame_signals() >= target; },
                           static_cast<uint32_t>((count + 1) * host::OledController::kFramePeriodTicks)));
}

bool Rig::wait_contrast(uint8_t contrast, uint32_t timeout) {
    // Unlike wait_frame_signals this does not fail the test on timeout; it returns false and
    // leaves the verdict to the caller.
    return wait_until([&] { return oled.contrast() == contrast; }, timeout);
}

void run_with_back_display(const std::function<void(Rig& rig)>& body, const BackDisplayOptions& options) {
    host::OledController& oled = host::oled_controller();
    storage_test::StorageOptions storage_options;
    storage_options.device = options.device;
    // Without a config option nothing is written, so the service boots with no settings file. The
    // options are captured by reference, which holds because run_with_storage runs within this
    // call.
    storage_options.prepare = [&](const std::string&) {
        if (options.config.has_value()) {
            storage_test::write_host_file(config_path(), *options.config);
        }
    };
    storage_test::run_with_storage(
        [&](Storage*) {
            // The test stands in for the light sensor service: it creates and registers the events
            // record itself, before the back display thread starts, and publish_level later
            // publishes on this same object.
            KivoPubSub* light_events = kivo_pubsub_alloc();
            kivo_record_create(RECORD_LIGHT_SENSOR_EVENTS, light_events);
            KivoThread* thread =
                kivo_thread_alloc_service("BackDisplaySrv", kBackDisplayStack, back_display_srv, nullptr);
            kivo_thread_set_appid(thread, "back_display");
            kivo_thread_start(thread);
            // The record is opened only after the thread has started, and it is closed before
            // run_with_storage returns.
            auto* display = static_cast<BackDisplaySrv*>(kivo_record_open(RECORD_BACK_DISPLAY));
            Rig rig{display, light_events, oled};
            body(rig);
            // The service finishes what the body asked for (a settings file write) before the device stops.
            kivo_delay_ms(kSettleMs);
            kivo_record_close(RECORD_BACK_DISPLAY);
        },
        storage_options);
    // Checked after the storage run has returned, so it covers everything the service sent during
    // the body and the settle delay; on failure the model's error list is printed.
    EXPECT_EQ(oled.protocol_errors(), 0U) << testing::PrintToString(oled.errors());
}

std::string stored_config() {
    return storage_test::read_host_file(config_path());
}

std::optional<int> stored_brightness() {
    // A missing file reads as empty text and so gives no value.
    const std::string text = stored_config();
    const size_t key = text.find("\"brightness\"");
    if (key == std::string::npos) {
        return std::nullopt;
    }
    // Takes the first "brightness" key and the first colon after it. atoi skips spaces and stops
    // at the first non-digit, so {"brightness": 42} gives 42, and a value that is not a number
    // gives 0 rather than none.
    const size_t colon = text.find(':', key);
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::atoi(text.c_str() + colon + 1);
}

host::OledController::Levels levels_of(const Frame& frame) {
    host::OledController::Levels levels{};
    for (size_t i = 0; i < levels.size(); ++i) {
        // Only the top four bits of each byte count: 0xAB gives level 0xA, 0x0F gives 0. The frame
        // must hold at least levels.size() bytes.
        levels[i] = static_cast<uint8_t>(frame[i] >> 4);
    }
    return levels;
}

} // namespace back_display_test

// SPDX-License-Identifier: Apache-2.0
#include "front_display_test_fixture.h"

#include "applications_entries.h"
#include "led_encoder.h"
#include "light_sensor.h"
#include "power.h"
#include "storage_posix.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <bh1730_sensor.h>
#include <charger_model.h>
#include <host_card.h>
#include <panel_view.h>
#include <storage_test_fixture.h>
#include <usb_pd_source.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace front_display_test {

namespace {

// Stacks as in the service table.
constexpr uint32_t kStorageStack = 8192;
// Each service gets the stack it has in the service table.
constexpr uint32_t kPowerStack = 2048;
constexpr uint32_t kFrontDisplayStack = 4096;
constexpr uint32_t kLightSensorStack = 1024;
// This wait is long enough for the light sensor's first reading. It is used both before the
// display starts and before the body runs.
constexpr uint32_t kFirstReadingMs = 1100;

// The settings file lives on the "ext" volume in the current run's state directory.
std::string config_path() {
    return storage_test::volume_dir("ext") + "/apps_data/front_display/config.json";
}

// The table is built once, on the first call, at brightness 100, the brightness that Options'
// default config sets.
const std::array<uint16_t, 256>& full_gamma() {
    static const std::array<uint16_t, 256> lut = [] {
        std::array<uint16_t, 256> out{};
        front_display_gamma_lut_generate(out.data(), FRONT_DISPLAY_GAMMA, 100);
        return out;
    }();
    return lut;
}

bool within_a_gamma_step(uint8_t seen, uint8_t sent) {
    // A value seen within one of the value sent passes, and so does one that the full-brightness
    // curve maps to the same word. For example, full[0] through full[5] are all 0, so a 0 seen for
    // a 5 sent counts as a match.
    return std::abs(int(seen) - int(sent)) <= 1 || full_gamma()[seen] == full_gamma()[sent];
}

} // namespace

// Every run gets a fresh state directory. The optional settings file is written into it before the
// storage layer is reset and before any service starts.
void run_with_display(const std::function<void(Rig& rig)>& body, const Options& options) {
    host::CardSettings card;
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    if (options.config.has_value()) {
        storage_test::write_host_file(config_path(), *options.config);
    }
    storage_posix_reset();

    // The charger, USB-PD source, light sensor and front panel models are reset and set before the
    // device boots, so the services see this state from their first read.
    host::charger().reset();
    host::ChargerModel::Battery battery;
    battery.present = options.battery_present;
    host::charger().set_battery(battery);
    host::usb_pd_source().reset();
    host::light_sensor().reset();
    host::light_sensor().set_lux(options.lux);
    host::attach_light_sensor(true);
    host::front_panel().power_on();

    host_test::run_device(
        [&] {
            host_test::start_service("StorageSrv", "storage", kStorageStack, storage_srv);
            host_test::start_service("PowerSrv", "power_srv", kPowerStack, power_srv_app);
            // With sensor_first, the display service starts only after the sensor's first reading.
            // Otherwise the sensor starts after the display.
            if (options.sensor_first) {
                host_test::start_service("LightSensorSrv", "light_sensor", kLightSensorStack,
                                         light_sensor_srv);
                kivo_delay_ms(kFirstReadingMs);
            }
            host_test::start_service("FrontDisplaySrv", "front_display", kFrontDisplayStack,
                                     front_display_srv);
            if (!options.sensor_first) {
                host_test::start_service("LightSensorSrv", "light_sensor", kLightSensorStack,
                                         light_sensor_srv);
            }
            // The record is opened only after all four services have been started.
            auto* display = static_cast<FrontDisplaySrv*>(kivo_record_open(RECORD_FRONT_DISPLAY));
            // This second wait means the body always begins after the light sensor's first
            // reading, whatever the start order.
            kivo_delay_ms(kFirstReadingMs);
            Rig rig{display, host::front_panel()};
            body(rig);
            // The record is closed inside the device run, before the device shuts down.
            kivo_record_close(RECORD_FRONT_DISPLAY);
        },
        options.device);
    host::attach_light_sensor(false);
    // This check runs after every body, so any test that drives the panel also checks the
    // protocol.
    EXPECT_EQ(host::front_panel().protocol_errors_total(), 0U);
}

std::string stored_config() {
    return storage_test::read_host_file(config_path());
}

std::vector<uint8_t> make_frame(const std::function<Rgb(int x, int y)>& colour) {
    // The frame is laid out row by row with three bytes per pixel. Pixel (x, y) starts at byte (y
    // × width + x) × 3, so (1, 0) fills bytes 3 to 5 as blue, green, red.
    std::vector<uint8_t> frame(FRONT_DISPLAY_FRAME_SIZE);
    for (int y = 0; y < FRONT_DISPLAY_HEIGHT; ++y) {
        for (int x = 0; x < FRONT_DISPLAY_WIDTH; ++x) {
            const Rgb c = colour(x, y);
            uint8_t* pixel = &frame[(y * FRONT_DISPLAY_WIDTH + x) * 3];
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
        }
    }
    return frame;
}

Rgb pixel_of(const host::FrontPicture& picture, int x, int y) {
    // The panel picture uses the same row layout as a frame, but in red, green, blue order.
    const uint8_t* p = &picture[(y * host::kFrontPanelWidth + x) * 3];
    return {p[0], p[1], p[2]};
}

bool shows(const host::FrontPicture& picture, const std::vector<uint8_t>& frame) {
    for (int i = 0; i < FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT; ++i) {
        const uint8_t* seen = &picture[i * 3];
        const uint8_t* sent = &frame[i * 3];
        // Because the two orders are opposite, seen red (byte 0) is compared with sent byte 2,
        // green with green, and seen blue with sent byte 0.
        if (!within_a_gamma_step(seen[0], sent[2]) || !within_a_gamma_step(seen[1], sent[1]) ||
            !within_a_gamma_step(seen[2], sent[0])) {
            return false;
        }
    }
    return true;
}

bool is_black(const host::FrontPicture& picture) {
    // A picture is black only when every byte is zero.
    for (uint8_t value : picture) {
        if (value != 0) {
            return false;
        }
    }
    return true;
}

} // namespace front_display_test

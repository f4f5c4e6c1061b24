// SPDX-License-Identifier: Apache-2.0
#include "gui_service_test_fixture.h"

#include "applications_entries.h"
#include "gui_i.h"
#include "storage_posix.h"

#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/pubsub.h"
#include "core/record.h"
#include "core/thread.h"

#include <bh1730_sensor.h>
#include <charger_model.h>
#include <front_panel.h>
#include <host_card.h>
#include <oled_controller.h>
#include <storage_test_fixture.h>
#include <usb_pd_source.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace gui_service_test {

namespace {

// Stacks as in the service table.
constexpr uint32_t kStorageStack = 8192;
constexpr uint32_t kPowerStack = 2048;
constexpr uint32_t kDisplayStack = 4096;
constexpr uint32_t kLightSensorStack = 1024;
constexpr uint32_t kGuiStack = 8192;
// Three render intervals of virtual time. This gives the GUI thread room to take an event off the
// hub and then run at least one render tick after it.
constexpr uint32_t kSettleTicks = 3 * GUI_TICK_INTERVAL;
// The display services finish what the body asked of them (a settings file write) before the device stops.
constexpr uint32_t kStopSettleMs = 50;

// Host-side path of an app's settings file on the ext volume. For example, "front_display" gives
// <ext dir>/apps_data/front_display/config.json. The pre-boot writes and stored_brightness both go
// through this one path.
std::string config_path(const char* appid) {
    return storage_test::volume_dir("ext") + "/apps_data/" + appid + "/config.json";
}

} // namespace

// The service thread as gui_srv runs it, but one that ends when its loop is stopped and leaves nothing of
// the graphics library behind for the next run.
int32_t gui_test_srv(void*) {
    // The record is created before the loop runs, and it is destroyed only once
    // kivo_event_loop_stop has made the loop return. run_with_gui closes its own handle on the
    // record before it stops the loop, so no handle from the body is left when this destroy is
    // checked.
    Gui* gui = gui_alloc();
    kivo_record_create(RECORD_GUI, gui);
    kivo_event_loop_run(gui->event_loop);
    EXPECT_TRUE(kivo_record_destroy(RECORD_GUI));
    gui_free(gui);
    return 0;
}

void Rig::press(InputKey key, InputType type) {
    // Zero-initialised, so every field other than key and type goes out as zero.
    InputEvent event = {};
    event.key = key;
    event.type = type;
    // Delivery happens later on the GUI thread, so callers settle before they look at the journal
    // or the panels.
    kivo_pubsub_publish(input_events, &event);
}

void Rig::settle() {
    kivo_delay_tick(kSettleTicks);
}

void run_with_gui(const std::function<void(Rig& rig)>& body, const Options& options) {
    host::CardSettings card = options.card;
    // Each run gets a fresh state folder, so nothing one run leaves on the card is seen by the
    // next.
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    // A config of nullopt writes nothing, so the display service boots with no settings file.
    if (options.front_config.has_value()) {
        storage_test::write_host_file(config_path("front_display"), *options.front_config);
    }
    if (options.back_config.has_value()) {
        storage_test::write_host_file(config_path("back_display"), *options.back_config);
    }
    for (const auto& [path, contents] : options.ext_files) {
        storage_test::write_host_file(storage_test::volume_dir("ext") + "/" + path, contents);
    }
    // Called only after every host file for this run is in place.
    storage_posix_reset();

    // All hardware models are reset before each boot. The light sensor is attached here and
    // detached again at the end of the run.
    host::charger().reset();
    host::charger().set_battery(host::ChargerModel::Battery{});
    host::usb_pd_source().reset();
    host::light_sensor().reset();
    host::attach_light_sensor(true);
    host::front_panel().power_on();

    host_test::run_device(
        [&] {
            // The hub and its record exist before any service or the GUI thread starts.
            KivoPubSub* input_events = kivo_pubsub_alloc();
            kivo_record_create(RECORD_INPUT_EVENTS, input_events);
            host_test::start_service("StorageSrv", "storage", kStorageStack, storage_srv);
            host_test::start_service("PowerSrv", "power_srv", kPowerStack, power_srv_app);
            host_test::start_service("BackDisplaySrv", "back_display", kDisplayStack, back_display_srv);
            host_test::start_service("FrontDisplaySrv", "front_display", kDisplayStack, front_display_srv);
            host_test::start_service("LightSensorSrv", "light_sensor", kLightSensorStack, light_sensor_srv);
            // Not a service thread: it ends, and is joined, before the device stops.
            KivoThread* gui_thread = kivo_thread_alloc_ex("Gui", kGuiStack, gui_test_srv, nullptr);
            kivo_thread_set_appid(gui_thread, "gui");
            kivo_thread_start(gui_thread);

            // This handle is the one closed at shutdown, before the loop is stopped.
            Rig rig{static_cast<Gui*>(kivo_record_open(RECORD_GUI)), input_events};
            if (options.start_more) {
                options.start_more();
            }
            body(rig);
            if (options.stop_more) {
                options.stop_more();
            }
            kivo_delay_ms(kStopSettleMs);

            // The loop pointer is read while the record is still open; rig.gui is not touched
            // after the close.
            KivoEventLoop* loop = rig.gui->event_loop;
            kivo_record_close(RECORD_GUI);
            kivo_event_loop_stop(loop);
            // The thread is joined before it is freed, and before run_device returns.
            kivo_thread_join(gui_thread);
            kivo_thread_free(gui_thread);
        },
        options.device);
    host::attach_light_sensor(false);
    // Protocol errors are checked after the device has stopped, so every frame of the run is
    // counted.
    EXPECT_EQ(host::front_panel().protocol_errors_total(), 0U);
    EXPECT_EQ(host::oled_controller().protocol_errors(), 0U)
        << testing::PrintToString(host::oled_controller().errors());
}

namespace {

// Finds the quoted key, then the first colon after it, and parses a number from the text that
// follows with atoi. For example, {"brightness":100} gives 100. A missing key or a missing colon
// gives nullopt, and text after the colon that is not a number gives 0.
std::optional<int> stored_brightness(const char* appid) {
    const std::string text = storage_test::read_host_file(config_path(appid));
    const size_t key = text.find("\"brightness\"");
    const size_t colon = key == std::string::npos ? key : text.find(':', key);
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::atoi(text.c_str() + colon + 1);
}

// Little-endian. For example, 148 (0x0094) is pushed as 0x94 then 0x00.
void put_u16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

} // namespace

std::optional<int> stored_front_brightness() {
    return stored_brightness("front_display");
}

std::optional<int> stored_back_brightness() {
    return stored_brightness("back_display");
}

// A 12-byte header: two single bytes, then five 16-bit little-endian fields including w, h and the
// row stride in bytes. The pixels follow. For example, w 4 in RGB gives stride 12 and 4 × h × 3
// pixel bytes after the header.
std::string bin_image(uint16_t w, uint16_t h, uint32_t rgb, bool grey) {
    const uint16_t stride = static_cast<uint16_t>(w * (grey ? 1 : 3));
    std::string out;
    out.push_back(static_cast<char>(0x19));
    out.push_back(static_cast<char>(grey ? 0x06 : 0x0F));
    put_u16(out, 0);
    put_u16(out, w);
    put_u16(out, h);
    put_u16(out, stride);
    put_u16(out, 0);
    // The pixel count w × h is computed in 32 bits.
    for (uint32_t i = 0; i < static_cast<uint32_t>(w) * h; ++i) {
        if (grey) {
            out.push_back(static_cast<char>(rgb & 0xFF));
        } else {
            // Bytes go out low first, so 0x112233 is written 0x33, 0x22, 0x11. Grey keeps only the
            // low byte.
            out.push_back(static_cast<char>(rgb & 0xFF));
            out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        }
    }
    return out;
}

} // namespace gui_service_test

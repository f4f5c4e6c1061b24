// SPDX-License-Identifier: Apache-2.0
#include "desktop_test_fixture.h"

#include "applications_entries.h"
#include "desktop_i.h"
#include "gui_i.h"
#include "input.h"
#include "loader.h"
#include "storage_posix.h"

#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <audio_output.h>
#include <bh1730_sensor.h>
#include <charger_model.h>
#include <coprocessor.h>
#include <front_panel.h>
#include <gui_service_test_fixture.h>
#include <gui_test_fixture.h>
#include <host_card.h>
#include <input_test_fixture.h>
#include <matter_service.h>
#include <status_lights_service.h>
#include <storage_test_fixture.h>
#include <usb_pd_source.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

namespace desktop_test {

namespace {

// The desktop thread as the service table runs it, but ending when its loop is stopped and leaving nothing
// behind for the next run.
int32_t desktop_test_srv(void*) {
    Desktop* desktop = desktop_alloc();
    kivo_record_create(RECORD_DESKTOP, desktop);
    // Returns once run() stops this loop after the test body.
    kivo_event_loop_run(desktop->event_loop);
    // The running application may still hold the record until the rig has stopped it.
    EXPECT_TRUE(host_test::wait_until([] { return kivo_record_destroy(RECORD_DESKTOP); }, 5000));
    // Freed only after the record is gone, so no application is left holding a freed desktop.
    desktop_free(desktop);
    return 0;
}

// Unlike start_service, the returned thread must be joined and freed by the caller through
// stop_joinable or as run() does for the desktop.
KivoThread* start_joinable(const char* name, const char* appid, uint32_t stack, KivoThreadCallback entry) {
    KivoThread* thread = kivo_thread_alloc_ex(name, stack, entry, nullptr);
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
    return thread;
}

// Combined with the process id, gives each run its own Matter model directory, even when one
// process runs many tests.
unsigned run_count = 0;

void stop_joinable(KivoThread* thread, KivoEventLoop* loop) {
    // The loop is stopped first, so the thread's entry can return and the join ends.
    kivo_event_loop_stop(loop);
    kivo_thread_join(thread);
    kivo_thread_free(thread);
}

// Ends whatever application runs, so that the GUI can go.
void stop_application(Rig& rig) {
    // At most 20 tries 100 ms apart, about 2 s, until the loader is unlocked.
    for (int attempt = 0; attempt < 20 && loader_is_locked(rig.loader); ++attempt) {
        // An application without a signal handler cannot be asked to stop. The power-on welcome is
        // of that kind, so Start ends it instead.
        if (loader_stop(rig.loader) == LoaderStatusErrorNoSignalHandler) {
            (void)rig.keys.click(coproc::KeysService::Button::Start); // the power-on welcome
        }
        kivo_delay_ms(100);
    }
    EXPECT_FALSE(loader_is_locked(rig.loader));
}

} // namespace

std::string Rig::running() {
    KivoString* name = kivo_string_alloc();
    // An empty string when no application is running.
    const std::string result = loader_get_application_name(loader, name) ? kivo_string_get_cstr(name) : "";
    kivo_string_free(name);
    return result;
}

bool Rig::wait_running(const std::string& name, uint32_t ticks) {
    return host_test::wait_until([&] { return running() == name; }, ticks);
}

std::vector<std::string> Rig::started() {
    const std::string log = host_test::device_log();
    // Compiled once. For example, a log line "Starting application 'vorn'" adds "vorn"; the whole
    // device log is scanned, so the list covers every start in the current run.
    static const std::regex line("Starting application '([^']*)'");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

bool Rig::mask_visible() {
    return desktop_overlay_is_mask_visible(desktop->overlay);
}

std::string done_file_path() {
    // The same path under the host's ext volume folder that the power-on application writes on the
    // card.
    return storage_test::volume_dir("ext") + "/apps_data/power_on/done.txt";
}

void run(const std::function<void(Rig& rig)>& body, const Options& options) {
    host::CardSettings card;
    // A fresh state folder for each run, so card files from an earlier test do not carry over.
    card.state_dir = storage_test::next_state_dir();
    host::card_configure(card);
    const std::string fixed = "{\"brightness\":100}";
    storage_test::write_host_file(storage_test::volume_dir("ext") + "/apps_data/front_display/config.json",
                                  fixed);
    storage_test::write_host_file(storage_test::volume_dir("ext") + "/apps_data/back_display/config.json",
                                  fixed);
    // An existing done file, even an empty one, makes the power-on application finish at once,
    // since the power-on tests expect the welcome only without it.
    if (!options.first_power_on) {
        storage_test::write_host_file(done_file_path(), "");
    }
    // The mask file that Options describes, at the path that DESKTOP_OVERLAY_MASK_PATH names.
    if (options.mask_file) {
        storage_test::write_host_file(
            storage_test::volume_dir("ext") +
                "/apps_assets/desktop/animations/hosizontal_mask_transition_72x16.anim",
            gui_test::anim_file_bytes(gui_test::anim_header(50, 3, 72, 16, 20)));
    }
    storage_posix_reset();
    host::charger().reset();
    host::charger().set_battery(host::ChargerModel::Battery{});
    host::usb_pd_source().reset();
    host::light_sensor().reset();
    host::attach_light_sensor(true);
    host::front_panel().power_on();

    const auto model_dir = std::filesystem::temp_directory_path() /
                           ("vorn_desktop_" + std::to_string(getpid()) + "_" + std::to_string(run_count++));
    // Cleared both before the run and after it, so each Matter model starts empty.
    std::filesystem::remove_all(model_dir);
    coproc::StatusLightsService lights([](const std::string&) {});
    coproc::MatterService matter(model_dir, [](const std::string&) {});
    host_test::DeviceOptions device;
    device.log_level = KivoLogLevelDebug;
    input_test::run_with_input(
        [&](input_test::Rig& input) {
            // The switch is moved, and input is waited on to report the position, before any
            // service starts, so the desktop reads that position when it starts.
            EXPECT_TRUE(input.keys.move_switch(options.switch_position));
            EXPECT_TRUE(host_test::wait_until([&] {
                return input_get_absolute_state(input.input).switch_position == options.switch_position;
            }));
            host_test::start_service("StorageSrv", "storage", 8192, storage_srv);
            host_test::start_service("PowerSrv", "power_srv", 2048, power_srv_app);
            host_test::start_service("BackDisplaySrv", "back_display", 4096, back_display_srv);
            host_test::start_service("FrontDisplaySrv", "front_display", 4096, front_display_srv);
            host_test::start_service("LightSensorSrv", "light_sensor", 1024, light_sensor_srv);
            // What the status applications hold: sound, the status lights and the Matter switch, over the
            // co-processor model's lights and Matter node.
            input.coproc.add_service(&lights);
            input.coproc.add_service(&matter);
            host::audio_output().power_on();
            host_test::start_service("AudioSrv", "audio", 2048, audio_srv);
            host_test::start_service("StatusLightsSrv", "status_lights", 1024, status_lights_srv);
            host_test::start_service("MatterSrv", "matter", 4096, matter_srv);
            KivoThread* gui_thread = start_joinable("Gui", "gui", 8192, gui_service_test::gui_test_srv);
            auto* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
            host_test::start_service("LoaderSrv", "loader", 2048, loader_srv);
            auto* loader = static_cast<Loader*>(kivo_record_open(RECORD_LOADER));
            KivoThread* desktop_thread = start_joinable("DesktopSrv", "desktop", 8192, desktop_test_srv);
            auto* desktop = static_cast<Desktop*>(kivo_record_open(RECORD_DESKTOP));

            // Built only after the desktop record is open, so the body can use the desktop, the
            // loader and the keys straight away.
            Rig rig{desktop, loader, input.keys};
            body(rig);

            // Read before the record is closed, since the desktop is not used through the record
            // after that.
            KivoEventLoop* desktop_loop = desktop->event_loop;
            kivo_record_close(RECORD_DESKTOP);
            // The desktop stops first, so that nothing follows the application; the application may hold the
            // record "desktop", which goes once the application has ended.
            kivo_event_loop_stop(desktop_loop);
            stop_application(rig);
            // The join only ends once the application is gone, because desktop_test_srv waits for
            // the desktop record to be destroyed.
            kivo_thread_join(desktop_thread);
            kivo_thread_free(desktop_thread);
            kivo_record_close(RECORD_LOADER);
            // As with the desktop, the loop is read before the record is closed, then stopped and
            // joined. The GUI goes last, after the application that used it.
            KivoEventLoop* gui_loop = gui->event_loop;
            kivo_record_close(RECORD_GUI);
            stop_joinable(gui_thread, gui_loop);
        },
        device);
    // Detached after the whole device run, undoing the attach at the start.
    host::attach_light_sensor(false);
    std::filesystem::remove_all(model_dir);
}

} // namespace desktop_test

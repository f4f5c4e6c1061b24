// SPDX-License-Identifier: Apache-2.0
// Everything the tables name that is not built yet. Each placeholder says so once and does nothing else:
// a service waits for ever (services never return), an application shows nothing and returns when it is
// asked to exit, a hook returns, a command prints that it is not built.

#include "applications_entries.h"

#include "core/base.h"
#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"
#include "core/state.h"
#include "core/thread.h"

namespace {

// Logs under the thread's name, or "Service" when the thread has none. It then waits for ever,
// looping so that a wait which returns early still never leaves the function.
[[noreturn]] int32_t placeholder_service() {
    const char* name = kivo_thread_get_name(kivo_thread_get_current_id());
    kivo_log_print_format(KivoLogLevelInfo, name != nullptr ? name : "Service", "not built yet");
    for (;;) {
        (void)kivo_thread_flags_wait(0x1, KivoFlagWaitAny, KivoWaitForever);
    }
}

// Shared by the signal callback, which sets it, and placeholder_app, which waits for it.
constexpr uint32_t kPlaceholderExitFlag = 0x1;

// Runs in the signalling thread (the loader): only wakes the application.
bool placeholder_app_signal(uint32_t signal, void* arg, void* context) {
    (void)arg;
    // Signals other than exit are reported as not handled.
    if (signal != KivoSignalExit) {
        return false;
    }
    (void)kivo_thread_flags_set(static_cast<KivoThreadId>(context), kPlaceholderExitFlag);
    return true;
}

// Registers the signal callback with this thread's id as its context, so an exit signal wakes this
// thread. It then blocks until that flag arrives and removes the callback before returning 0.
int32_t placeholder_app(const char* appid) {
    kivo_log_print_format(KivoLogLevelInfo, appid, "not built yet");
    KivoThread* self = kivo_thread_get_current();
    kivo_thread_set_signal_callback(self, placeholder_app_signal, kivo_thread_get_current_id());
    (void)kivo_thread_flags_wait(kPlaceholderExitFlag, KivoFlagWaitAny, KivoWaitForever);
    kivo_thread_set_signal_callback(self, nullptr, nullptr);
    return 0;
}

// Only logs. The hook's name doubles as the log tag.
void placeholder_hook(const char* name) {
    kivo_log_print_format(KivoLogLevelInfo, name, "not built yet");
}

// Prints to the console with a CRLF line ending.
void placeholder_command(const char* name) {
    kivo_printf("%s: not built yet\r\n", name);
}

} // namespace

// Needs no return statement because placeholder_service is marked noreturn.
#define KORVEL_PLACEHOLDER_SERVICE(entry)                                                                    \
    int32_t entry(void*) {                                                                                   \
        placeholder_service();                                                                               \
    }
// The application id doubles as the log tag, so each placeholder names itself once when started.
#define KORVEL_PLACEHOLDER_APP(entry, appid)                                                                 \
    int32_t entry(void*) {                                                                                   \
        return placeholder_app(appid);                                                                       \
    }
// #entry turns the function's own name into the log tag. For example, tls_crypto_client_init logs
// under "tls_crypto_client_init".
#define KORVEL_PLACEHOLDER_HOOK(entry)                                                                       \
    void entry(void) {                                                                                       \
        placeholder_hook(#entry);                                                                            \
    }
// The pipe, arguments and context are ignored; only the command's name is printed.
#define KORVEL_PLACEHOLDER_COMMAND(entry, name)                                                              \
    void entry(PipeSide*, KivoString*, void*) {                                                              \
        placeholder_command(name);                                                                           \
    }

// Each line defines a function under the entry name given to it, with the matching service,
// application, hook or command signature.
KORVEL_PLACEHOLDER_SERVICE(usb_srv)
KORVEL_PLACEHOLDER_SERVICE(ble_srv)
KORVEL_PLACEHOLDER_SERVICE(mqtt_client_start)
KORVEL_PLACEHOLDER_SERVICE(update_checker_srv)
KORVEL_PLACEHOLDER_APP(settings_app, "settings_menu")
KORVEL_PLACEHOLDER_APP(apps_menu_app, "apps_menu")
KORVEL_PLACEHOLDER_APP(clock_app, "clock")
KORVEL_PLACEHOLDER_APP(canvas_app, "canvas")
KORVEL_PLACEHOLDER_APP(ble_settings_entry, "ble_settings")
KORVEL_PLACEHOLDER_APP(brightness_settings_entry, "brightness_settings")
KORVEL_PLACEHOLDER_APP(sound_settings_entry, "sound_settings")
KORVEL_PLACEHOLDER_APP(debug_app_list_entry, "debug_app_list")
KORVEL_PLACEHOLDER_APP(fw_update_entry, "fw_update")
KORVEL_PLACEHOLDER_APP(matter_settings_entry, "matter_settings")
KORVEL_PLACEHOLDER_APP(about_app, "about")
KORVEL_PLACEHOLDER_APP(power_test_app, "power_test")
KORVEL_PLACEHOLDER_APP(animation_player_app, "animation_player")
KORVEL_PLACEHOLDER_APP(lottie_player_app, "lottie_player")
KORVEL_PLACEHOLDER_APP(https_test_app, "https_test")
KORVEL_PLACEHOLDER_APP(sound_app, "sound")
KORVEL_PLACEHOLDER_APP(input_test_app, "input_test")
KORVEL_PLACEHOLDER_APP(gui_test_app, "gui_test")
KORVEL_PLACEHOLDER_APP(light_sensor_test_app, "light_sensor_test")
KORVEL_PLACEHOLDER_APP(front_display_test_app, "front_display_test")
KORVEL_PLACEHOLDER_APP(back_display_test_app, "back_display_test")
KORVEL_PLACEHOLDER_APP(storage_benchmark_app, "storage_benchmark")
KORVEL_PLACEHOLDER_APP(ble_per_test_app, "ble_per_test")
KORVEL_PLACEHOLDER_APP(wifi_per_test_app, "wifi_per_test")
KORVEL_PLACEHOLDER_APP(wifi_adaptive_test_app, "wifi_adaptive_test")
KORVEL_PLACEHOLDER_APP(mqtt_test_app, "mqtt_test")
KORVEL_PLACEHOLDER_APP(dummy_app, "dummy")

KORVEL_PLACEHOLDER_HOOK(tls_crypto_client_init)

KORVEL_PLACEHOLDER_COMMAND(crypto_backup_client_command, "crypto_backup")
KORVEL_PLACEHOLDER_COMMAND(fetch_command, "fetch")
KORVEL_PLACEHOLDER_COMMAND(update_cli_command, "update")
KORVEL_PLACEHOLDER_COMMAND(tar_command, "tar")

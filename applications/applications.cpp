// SPDX-License-Identifier: Apache-2.0
#include "applications.h"

#include "applications_entries.h"

// Started in this order at boot, each as a thread of its own.
const KorvelInternalApplication KORVEL_SERVICES[] = {
    {cli_intercom_srv, "CliIntercomSrv", "cli_intercom", 2048, KorvelInternalApplicationFlagDefault},
    {storage_srv, "StorageSrv", "storage", 8192, KorvelInternalApplicationFlagDefault},
    {usb_srv, "USBSrv", "usb_srv", 4096, KorvelInternalApplicationFlagDefault},
    {intercom_srv, "IntercomSrv", "intercom", 2048, KorvelInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, KorvelInternalApplicationFlagDefault},
    {supervisor_start, "Supervisor", "supervisor", 4096, KorvelInternalApplicationFlagDefault},
    {input_srv, "InputSrv", "input", 1024, KorvelInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, KorvelInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, KorvelInternalApplicationFlagDefault},
    {light_sensor_srv, "LightSensorSrv", "light_sensor", 1024, KorvelInternalApplicationFlagDefault},
    {audio_srv, "AudioSrv", "audio", 2048, KorvelInternalApplicationFlagDefault},
    {wifi_srv, "WifiSrv", "wifi", 4096, KorvelInternalApplicationFlagDefault},
    {loader_srv, "LoaderSrv", "loader", 2048, KorvelInternalApplicationFlagDefault},
    {status_lights_srv, "StatusLightsSrv", "status_lights", 1024, KorvelInternalApplicationFlagDefault},
    {ble_srv, "BleSrv", "ble", 2048, KorvelInternalApplicationFlagDefault},
    {sntp_srv, "SntpSrv", "sntp", 1024, KorvelInternalApplicationFlagDefault},
    {mqtt_client_start, "MqttClientSrv", "mqtt_client", 8192, KorvelInternalApplicationFlagDefault},
    {web_srv_start, "WebSrv", "web_server", 8192, KorvelInternalApplicationFlagDefault},
    {update_checker_srv, "UpdateCheckerSrv", "update_checker", 1024, KorvelInternalApplicationFlagDefault},
    {gui_srv, "Gui", "gui", 8192, KorvelInternalApplicationFlagDefault},
    {lottie_srv, "LottieSrv", "lottie", 32768, KorvelInternalApplicationFlagDefault},
    {status_bar_srv, "StatusBarSrv", "status_bar", 2048, KorvelInternalApplicationFlagDefault},
    {desktop_srv, "DesktopSrv", "desktop", 8192, KorvelInternalApplicationFlagDefault},
    {matter_srv, "MatterSrv", "matter", 4096, KorvelInternalApplicationFlagDefault},
};
// The count is computed from the array itself, the size of the whole table over the size of one
// row, so adding or removing a row needs no other edit; with the rows above it comes to 24. Moving
// a row changes which services are already running when that row's service starts.
const size_t KORVEL_SERVICES_COUNT = sizeof(KORVEL_SERVICES) / sizeof(KORVEL_SERVICES[0]);

// As in every table here, the second field is the text shown, such as "Settings menu", while the
// third, "settings_menu", is the appid used to look the entry up. Stack sizes in this table run
// from 2048 to 4096 bytes.
const KorvelInternalApplication KORVEL_SYSTEM_APPS[] = {
    {soft_off_app, "Software Power Off", "soft_off", 2048, KorvelInternalApplicationFlagDefault},
    {power_on_app, "Power On", "power_on", 2048, KorvelInternalApplicationFlagDefault},
    {settings_app, "Settings menu", "settings_menu", 4096, KorvelInternalApplicationFlagDefault},
    {apps_menu_app, "AppsMenu", "apps_menu", 2048, KorvelInternalApplicationFlagDefault},
    {message_app, "Message", "message", 2048, KorvelInternalApplicationFlagDefault},
};
// Five rows, counted the same way as the services.
const size_t KORVEL_SYSTEM_APPS_COUNT = sizeof(KORVEL_SYSTEM_APPS) / sizeof(KORVEL_SYSTEM_APPS[0]);

// vorn and custom each ask for 4096 bytes of stack, twice what clock and canvas ask for. The
// custom row's entry is defined in main/custom/custom_app.cpp.
const KorvelInternalApplication KORVEL_APPS[] = {
    {vorn_app, "Vorn", "vorn", 4096, KorvelInternalApplicationFlagDefault},
    {custom_app, "Custom", "custom", 4096, KorvelInternalApplicationFlagDefault},
    {clock_app, "Clock", "clock", 2048, KorvelInternalApplicationFlagDefault},
    {canvas_app, "Canvas", "canvas", 2048, KorvelInternalApplicationFlagDefault},
};
// Four rows.
const size_t KORVEL_APPS_COUNT = sizeof(KORVEL_APPS) / sizeof(KORVEL_APPS[0]);

// Every settings entry asks for a 4096-byte stack. The brightness row is wrapped over two lines
// but is one initializer like the others.
const KorvelInternalApplication KORVEL_SETTINGS_APPS[] = {
    {ble_settings_entry, "Ble settings", "ble_settings", 4096, KorvelInternalApplicationFlagDefault},
    {brightness_settings_entry, "Brightness settings", "brightness_settings", 4096,
     KorvelInternalApplicationFlagDefault},
    {sound_settings_entry, "Sound settings", "sound_settings", 4096, KorvelInternalApplicationFlagDefault},
    {debug_app_list_entry, "Debug app list", "debug_app_list", 4096, KorvelInternalApplicationFlagDefault},
    {fw_update_entry, "Firmware update", "fw_update", 4096, KorvelInternalApplicationFlagDefault},
    {matter_settings_entry, "Matter settings", "matter_settings", 4096, KorvelInternalApplicationFlagDefault},
};
// Six rows.
const size_t KORVEL_SETTINGS_APPS_COUNT = sizeof(KORVEL_SETTINGS_APPS) / sizeof(KORVEL_SETTINGS_APPS[0]);

// Stack sizes follow the work each entry does: most ask for 2048 bytes, and "https_test" asks for
// 8192, the most in this table.
const KorvelInternalApplication KORVEL_DEBUG_APPS[] = {
    {about_app, "About", "about", 2048, KorvelInternalApplicationFlagDefault},
    {power_test_app, "Power", "power_test", 2048, KorvelInternalApplicationFlagDefault},
    {animation_player_app, "AnimationPlayer", "animation_player", 2048, KorvelInternalApplicationFlagDefault},
    {lottie_player_app, "Lottie Player", "lottie_player", 4096, KorvelInternalApplicationFlagDefault},
    {https_test_app, "HTTPS Test", "https_test", 8192, KorvelInternalApplicationFlagDefault},
    {sound_app, "Sound", "sound", 2048, KorvelInternalApplicationFlagDefault},
    {input_test_app, "Input Test", "input_test", 2048, KorvelInternalApplicationFlagDefault},
    {gui_test_app, "Gui Test", "gui_test", 4096, KorvelInternalApplicationFlagDefault},
    {light_sensor_test_app, "LightSensorTest", "light_sensor_test", 2048,
     KorvelInternalApplicationFlagDefault},
    {front_display_test_app, "FrontDisplayTest", "front_display_test", 2048,
     KorvelInternalApplicationFlagDefault},
    {back_display_test_app, "BackDisplayTest", "back_display_test", 4096,
     KorvelInternalApplicationFlagDefault},
    {storage_benchmark_app, "StorageBenchmark", "storage_benchmark", 4096,
     KorvelInternalApplicationFlagDefault},
    {ble_per_test_app, "Ble PER Test", "ble_per_test", 2048, KorvelInternalApplicationFlagDefault},
    {wifi_per_test_app, "WiFi PER Test", "wifi_per_test", 2048, KorvelInternalApplicationFlagDefault},
    {wifi_adaptive_test_app, "WiFi Adaptive Test", "wifi_adaptive_test", 2048,
     KorvelInternalApplicationFlagDefault},
    {mqtt_test_app, "MqttTest", "mqtt_test", 2048, KorvelInternalApplicationFlagDefault},
    {dummy_app, "Dummy", "dummy", 2048, KorvelInternalApplicationFlagDefault},
};
// Seventeen rows.
const size_t KORVEL_DEBUG_APPS_COUNT = sizeof(KORVEL_DEBUG_APPS) / sizeof(KORVEL_DEBUG_APPS[0]);

// Run in this order by the loader's hook thread.
const KorvelInternalOnStartHook KORVEL_ON_SYSTEM_START[] = {
    cli_on_system_start,        tls_crypto_client_init, network_on_system_start,
    cli_socket_on_system_start, device_name_startup,
};
// Five hooks. Unlike the application rows, a hook is a bare function pointer with no name, stack
// size or flags, so it runs on the thread that walks this table rather than on a thread of its
// own.
const size_t KORVEL_ON_SYSTEM_START_COUNT =
    sizeof(KORVEL_ON_SYSTEM_START) / sizeof(KORVEL_ON_SYSTEM_START[0]);

// Command rows carry no appid; the name field is the word the command is known by, such as "free"
// or "tar". Only "crypto_backup" asks for 4096 bytes of stack, and the other fourteen ask for
// 2048.
const KorvelInternalCommandApplication KORVEL_CLI_COMMANDS[] = {
    {crypto_backup_client_command, "crypto_backup", 4096, CliCommandFlagDefault},
    {cli_command_free, "free", 2048, CliCommandFlagDefault},
    {matter_cli_command, "matter", 2048, CliCommandFlagDefault},
    {cli_command_echo, "echo", 2048, CliCommandFlagDefault},
    {fetch_command, "fetch", 2048, CliCommandFlagDefault},
    {cli_command_log, "log", 2048, CliCommandFlagDefault},
    {cli_command_free_blocks, "free_blocks", 2048, CliCommandFlagDefault},
    {input_cli_command, "input", 2048, CliCommandFlagDefault},
    {storage_command, "storage", 2048, CliCommandFlagDefault},
    {cli_command_uptime, "uptime", 2048, CliCommandFlagDefault},
    {loader_cli_command, "loader", 2048, CliCommandFlagDefault},
    {cli_command_top, "top", 2048, CliCommandFlagDefault},
    {update_cli_command, "update", 2048, CliCommandFlagDefault},
    {tar_command, "tar", 2048, CliCommandFlagDefault},
    {power_cli_command, "power", 2048, CliCommandFlagDefault},
};
// Fifteen rows.
const size_t KORVEL_CLI_COMMANDS_COUNT = sizeof(KORVEL_CLI_COMMANDS) / sizeof(KORVEL_CLI_COMMANDS[0]);

const char* KORVEL_AUTORUN_APP_NAME = "";

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Entry points named by the tables. Each is defined by its module, or by placeholders.cpp until the
// module is built.

#include "cli_command.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Services
int32_t cli_intercom_srv(void* context);
// These service entries, like cli_intercom_srv above, have the int32_t(void*) shape because the
// tables store them in the KivoThreadCallback field. Since applications.cpp is C++, an entry
// declared with another shape would fail when that table is compiled rather than at boot.
int32_t storage_srv(void* context);
int32_t usb_srv(void* context);
int32_t intercom_srv(void* context);
int32_t power_srv_app(void* context);
int32_t supervisor_start(void* context);
int32_t input_srv(void* context);
int32_t back_display_srv(void* context);
int32_t front_display_srv(void* context);
int32_t light_sensor_srv(void* context);
int32_t audio_srv(void* context);
int32_t wifi_srv(void* context);
int32_t loader_srv(void* context);
int32_t status_lights_srv(void* context);
int32_t ble_srv(void* context);
int32_t sntp_srv(void* context);
int32_t mqtt_client_start(void* context);
int32_t web_srv_start(void* context);
int32_t update_checker_srv(void* context);
int32_t gui_srv(void* context);
int32_t lottie_srv(void* context);
int32_t status_bar_srv(void* context);
int32_t desktop_srv(void* context);
int32_t matter_srv(void* context);

// Applications
int32_t soft_off_app(void* context);
// Defined in main/power_on/power_on.cpp. It ignores its context and returns 0 whether the welcome
// ended with Start, with a power-off, or was skipped.
int32_t power_on_app(void* context);
int32_t settings_app(void* context);
int32_t apps_menu_app(void* context);
int32_t message_app(void* context);
int32_t vorn_app(void* context);
// Defined outside the anonymous namespace in custom_app.cpp. That file includes this header, so
// the extern "C" declaration here gives the definition C linkage and lets the table name it.
int32_t custom_app(void* context);
int32_t clock_app(void* context);
int32_t canvas_app(void* context);
int32_t ble_settings_entry(void* context);
int32_t brightness_settings_entry(void* context);
int32_t sound_settings_entry(void* context);
int32_t debug_app_list_entry(void* context);
int32_t fw_update_entry(void* context);
int32_t matter_settings_entry(void* context);
int32_t about_app(void* context);
int32_t power_test_app(void* context);
int32_t animation_player_app(void* context);
int32_t lottie_player_app(void* context);
int32_t https_test_app(void* context);
int32_t sound_app(void* context);
int32_t input_test_app(void* context);
int32_t gui_test_app(void* context);
int32_t light_sensor_test_app(void* context);
int32_t front_display_test_app(void* context);
int32_t back_display_test_app(void* context);
int32_t storage_benchmark_app(void* context);
int32_t ble_per_test_app(void* context);
int32_t wifi_per_test_app(void* context);
int32_t wifi_adaptive_test_app(void* context);
int32_t mqtt_test_app(void* context);
int32_t dummy_app(void* context);

// Start-up hooks
void cli_on_system_start(void);
// Hooks take and return nothing. No hook can report a failure through this signature to the code
// that walks the start-up table.
void tls_crypto_client_init(void);
void network_on_system_start(void);
void cli_socket_on_system_start(void);
void device_name_startup(void);

// Commands
void crypto_backup_client_command(PipeSide* pipe, KivoString* args, void* context);
// Commands return nothing and receive a PipeSide, a KivoString of arguments and a context. Each
// must fit the CliCommandExecuteCallback field of KorvelInternalCommandApplication, or its row in
// the command table will not compile.
void cli_command_free(PipeSide* pipe, KivoString* args, void* context);
void matter_cli_command(PipeSide* pipe, KivoString* args, void* context);
void cli_command_echo(PipeSide* pipe, KivoString* args, void* context);
void fetch_command(PipeSide* pipe, KivoString* args, void* context);
void cli_command_log(PipeSide* pipe, KivoString* args, void* context);
void cli_command_free_blocks(PipeSide* pipe, KivoString* args, void* context);
void input_cli_command(PipeSide* pipe, KivoString* args, void* context);
void storage_command(PipeSide* pipe, KivoString* args, void* context);
void cli_command_uptime(PipeSide* pipe, KivoString* args, void* context);
void loader_cli_command(PipeSide* pipe, KivoString* args, void* context);
void cli_command_top(PipeSide* pipe, KivoString* args, void* context);
void update_cli_command(PipeSide* pipe, KivoString* args, void* context);
void tar_command(PipeSide* pipe, KivoString* args, void* context);
void power_cli_command(PipeSide* pipe, KivoString* args, void* context);

#ifdef __cplusplus
}
#endif

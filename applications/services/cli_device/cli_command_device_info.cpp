// SPDX-License-Identifier: Apache-2.0
// "device_info": the device's name, the board's information list and the co-processor's own information.

#include "cli_device_i.h"

#include "cli_intercom.h"
#include "kivo_hal_info.h"

#include "core/thread.h"

namespace {

// The name the device carries until its owner gives it another (the device-name service keeps that one;
// until it exists every device answers with this default).
constexpr const char* kDefaultDeviceName = "VORN Bar";

void print_property(const char* key, const char* value) {
    kivo_printf("%-30s: %s\r\n", key, value);
}

void print_info_entry(const char* key, const char* value, bool last, void* context) {
    (void)last;
    (void)context;
    print_property(key, value);
}

} // namespace

void cli_command_device_info(PipeSide* pipe, KivoString* args, void* context) {
    (void)args;
    (void)context;
    print_property("name", kDefaultDeviceName);
    kivo_hal_info_get(print_info_entry, '_', nullptr);
    // The co-processor writes into the pipe directly: what this thread printed must be there first.
    kivo_fflush_stdout();
    const bool ok = cli_command_sl_cli_send_command_get_response(pipe, "device_info");
    print_property("sl_intercom_status", ok ? "ok" : "error");
}

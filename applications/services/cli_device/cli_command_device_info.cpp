// SPDX-License-Identifier: Apache-2.0
// "device_info": the device's name, the board's information list and the co-processor's own information.

#include "cli_device_i.h"

#include "cli_intercom.h"
#include "device_name.h"
#include "kivo_hal_info.h"
#include "storage.h"

#include "core/record.h"
#include "core/thread.h"

namespace {

constexpr uint32_t kBusyRetryTicks = 50; // between two looks at a name file that is open elsewhere

void print_property(const char* key, const char* value) {
    kivo_printf("%-30s: %s\r\n", key, value);
}

void print_info_entry(const char* key, const char* value, bool last, void* context) {
    (void)last;
    (void)context;
    print_property(key, value);
}

// The name service reads its file with an open that waits while the file is open elsewhere (a shell
// writing it, say). That wait happens here first, where Ctrl+C or the end of the connection can end it:
// false when the user gave up.
bool wait_until_name_file_is_free(PipeSide* pipe) {
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    File* probe = storage_file_alloc(storage);
    bool free = true;
    while (!storage_file_try_open(probe, DEVICE_NAME_FILE, FSAM_READ, FSOM_OPEN_EXISTING)) {
        const FS_Error error = storage_file_get_error(probe);
        (void)storage_file_close(probe);
        if (error != FSE_ALREADY_OPEN) {
            break; // a missing or unreadable file: the service answers with its default name
        }
        if (cli_wait_for_interrupt(pipe, kBusyRetryTicks)) {
            free = false;
            break;
        }
    }
    storage_file_free(probe);
    kivo_record_close(RECORD_STORAGE);
    return free;
}

} // namespace

void cli_command_device_info(PipeSide* pipe, KivoString* args, void* context) {
    (void)args;
    (void)context;
    if (!wait_until_name_file_is_free(pipe)) {
        return;
    }
    KivoString* name = kivo_string_alloc();
    device_name_get(static_cast<DeviceName*>(kivo_record_open(RECORD_DEVICE_NAME)), name);
    kivo_record_close(RECORD_DEVICE_NAME);
    print_property("name", kivo_string_get_cstr(name));
    kivo_string_free(name);
    kivo_hal_info_get(print_info_entry, '_', nullptr);
    // The co-processor writes into the pipe directly: what this thread printed must be there first.
    kivo_fflush_stdout();
    const bool ok = cli_command_sl_cli_send_command_get_response(pipe, "device_info");
    print_property("sl_intercom_status", ok ? "ok" : "error");
}

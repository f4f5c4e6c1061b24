// SPDX-License-Identifier: Apache-2.0
// "factory_reset" (debug only): wipes /ext, forgets the Bluetooth pairings and installs the recovery
// firmware kept on /bkp.
//
// The Bluetooth service and the update installer (with the battery check that guards an installation)
// are not built yet. Their steps are kept apart below: until those services exist, the pairing reset and
// the installation report failure with "not built yet", and the battery check cannot refuse, so the
// command goes on and says so in the log. It never claims a step it did not do.

#include "cli_device_i.h"

#include "storage.h"

#include "core/log.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

constexpr const char* kTag = "FactoryReset";
constexpr const char* kNotBuilt = "not built yet";
constexpr const char* kRecoveryManifest = "/bkp/recovery/update.json";

enum class InstallPermission : uint8_t { Allowed, LowBattery, Unknown };

// The update installer's battery check (charge of at least 40 %, or the debug flag with USB power).
InstallPermission install_permission() {
    return InstallPermission::Unknown;
}

// Forgets every Bluetooth pairing; false with the reason in `error` when it could not.
bool reset_ble_pairing(const char** error) {
    *error = kNotBuilt;
    return false;
}

// Records the recovery package for installation; false with the reason in `error` when it could not.
bool prepare_recovery_install(const char* manifest, const char** error) {
    (void)manifest;
    *error = kNotBuilt;
    return false;
}

// Switches to the update boot and resets; returns only when that was refused, with the reason.
void reboot_to_install(const char** error) {
    *error = kNotBuilt;
}

bool format_ext() {
    kivo_puts("Formatting EMMC...\r");
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    const FS_Error error = storage_sd_format(storage, "/ext");
    kivo_record_close(RECORD_STORAGE);
    if (error != FSE_OK) {
        kivo_printf("EMMC formatting error: %s", storage_error_get_desc(error));
        return false;
    }
    kivo_puts("EMMC was successfully formatted.\r");
    return true;
}

} // namespace

void cli_command_factory_reset(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    (void)context;
    switch (install_permission()) {
    case InstallPermission::LowBattery:
        kivo_puts("Factory reset is not allowed due to low battery. Please charge the device.\r");
        return;
    case InstallPermission::Unknown:
        kivo_log_print_format(KivoLogLevelWarn, kTag, "Battery level unknown (power service %s)", kNotBuilt);
        break;
    case InstallPermission::Allowed:
        break;
    }

    kivo_puts("Warning! This will wipe all the data from the device! Are you sure? y/n\r");
    if (cli_device_read_confirmation() != CliConfirmation::Yes) {
        kivo_printf("\r\nCancelled.");
        return;
    }
    kivo_puts("Performing factory reset...\r");
    if (!format_ext()) {
        return;
    }

    const char* error = nullptr;
    kivo_puts("Resetting BLE pairing...\r");
    if (reset_ble_pairing(&error)) {
        kivo_puts("BLE pairing was successfully reset.\r");
    } else {
        kivo_printf("BLE pairing reset failed: %s\r\n", error);
    }

    kivo_puts("Resetting firmware to factory default...\r");
    if (!prepare_recovery_install(kRecoveryManifest, &error)) {
        kivo_printf("Factory reset prepare install failed: %s\r\n", error);
        return;
    }
    kivo_puts("Preparation for the installation is complete, device will reboot...\r");
    reboot_to_install(&error);
    kivo_printf("Factory reset reboot install failed: %s\r\n", error);
}

// SPDX-License-Identifier: Apache-2.0
// "sysctl": the debug switch and the backup volume's lock.

#include "cli_device.h"
#include "cli_device_i.h"

#include "cli_args.h"
#include "kivo_hal_nvm.h"
#include "storage.h"

#include "core/check.h"
#include "core/record.h"
#include "core/thread.h"

namespace {

// Invalid stands for anything other than exactly the word 0 or 1, including a missing word.
enum class Switch : uint8_t { Off, On, Invalid };

// The first word as 0 or 1; `given` keeps the text for the usage line.
Switch read_switch(KivoString* args, KivoString* given) {
    // The copy is taken before reading because args_read_int_and_trim consumes the word; the usage
    // line can then echo what the user typed.
    kivo_string_set(given, args);
    int32_t value = -1;
    if (!args_read_int_and_trim(args, &value) || (value != 0 && value != 1)) {
        return Switch::Invalid;
    }
    return value == 1 ? Switch::On : Switch::Off;
}

void sysctl_debug(CliRegistry* registry, KivoString* args) {
    KivoString* given = kivo_string_alloc();
    const Switch value = read_switch(args, given);
    if (value == Switch::Invalid) {
        cli_print_usage("sysctl debug", "<1|0>", kivo_string_get_cstr(given));
    } else if (value == Switch::On) {
        kivo_hal_nvm_set_flag(KivoHalNvmFlagDebug);
        kivo_printf("Debug enabled.");
    } else {
        kivo_hal_nvm_clear_flag(KivoHalNvmFlagDebug);
        kivo_printf("Debug disabled.");
    }
    kivo_string_free(given);
    // Only a valid switch rebuilds the debug command table, so "sysctl debug 1" registers the
    // debug-only commands and "sysctl debug 0" removes them, following the flag just stored.
    if (value != Switch::Invalid) {
        cli_command_update_debug_mode(registry);
    }
}

void sysctl_storage_bkp_unlock(KivoString* args) {
    KivoString* given = kivo_string_alloc();
    const Switch value = read_switch(args, given);
    if (value == Switch::Invalid) {
        cli_print_usage("sysctl storage_bkp_unlock", "<1|0>", kivo_string_get_cstr(given));
    } else {
        Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
        // Readonly is set for Off, so 1 unlocks the backup volume and 0 locks it.
        storage_backup_set_readonly(storage, value == Switch::Off);
        kivo_record_close(RECORD_STORAGE);
        kivo_printf("%s", value == Switch::On ? "Backup storage unlocked." : "Backup storage locked.");
    }
    kivo_string_free(given);
}

void sysctl_usage(bool debug) {
    kivo_puts("Usage:\r");
    kivo_puts("sysctl <cmd>\r");
    kivo_puts("Cmd list:\r");
    kivo_puts("\tdebug - enables or disables debug mode\r");
    if (debug) {
        kivo_puts("\tstorage_bkp_unlock - locks or unlocks backup storage\r");
    }
}

} // namespace

void cli_command_sysctl(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    // The registry arrives as the context given when the board commands were registered, and
    // sysctl_debug needs it to update the table.
    CliRegistry* registry = static_cast<CliRegistry*>(context);
    kivo_check(registry != nullptr);
    // The flag is read once, before any subcommand runs. Without it storage_bkp_unlock is neither
    // listed in the usage nor accepted, and falls through to the usage text.
    const bool debug = kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug);
    KivoString* command = kivo_string_alloc();
    if (!args_read_string_and_trim(args, command)) {
        sysctl_usage(debug);
    } else if (kivo_string_equal_str(command, "debug")) {
        sysctl_debug(registry, args);
    } else if (debug && kivo_string_equal_str(command, "storage_bkp_unlock")) {
        sysctl_storage_bkp_unlock(args);
    } else {
        sysctl_usage(debug);
    }
    kivo_string_free(command);
}

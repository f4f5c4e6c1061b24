// SPDX-License-Identifier: Apache-2.0
// Registration of the board's commands and of the debug-only ones.

#include "cli_device.h"
#include "cli_device_i.h"

#include "cli_ansi.h"
#include "audio.h"
#include "cli_intercom.h"
#include "gui_cli.h"
#include "light_sensor.h"
#include "status_lights.h"
#include "kivo_hal_nvm.h"

#include "core/check.h"
#include "core/thread.h"

namespace {

constexpr size_t kBoardCommandStack = 4096;

struct BoardCommand {
    const char* name;
    CliCommandExecuteCallback callback;
};

// Registered at start-up through cli_device_commands_register. Every board command runs with its
// own 4096-byte stack, is flagged parallel-safe and receives the registry as its context, which
// sysctl depends on.
constexpr BoardCommand kBoardCommands[] = {
    {"device_info", cli_command_device_info},
    {"sysctl", cli_command_sysctl},
    {"date", cli_command_date},
    {"sl_cli", cli_command_sl_cli},
    {"status_lights", status_lights_cli_command},
    {"light_sensor", light_sensor_cli_command},
    {"audio", audio_cli_command},
    {"display", display_cli_command},
};

// Not registered at start-up: cli_command_update_debug_mode adds or removes these three as the
// stored debug flag says.
constexpr BoardCommand kDebugCommands[] = {
    {"gpio", cli_command_gpio},
    {"factory_reset", cli_command_factory_reset},
    {"otp", cli_command_otp},
};

void add(CliRegistry* registry, const BoardCommand& command) {
    cli_registry_add_command_ex(registry, command.name, CliCommandFlagParallelSafe, command.callback,
                                registry, kBoardCommandStack);
}

} // namespace

void cli_device_commands_register(CliRegistry* registry) {
    kivo_check(registry != nullptr);
    for (const BoardCommand& command : kBoardCommands) {
        add(registry, command);
    }
}

// Takes no on/off argument and reads the flag stored in NVM instead, so each call makes the table
// follow the flag as it stands; sysctl debug calls it after changing the flag.
void cli_command_update_debug_mode(CliRegistry* registry) {
    kivo_check(registry != nullptr);
    const bool debug = kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug);
    for (const BoardCommand& command : kDebugCommands) {
        if (debug) {
            add(registry, command);
        } else {
            cli_registry_delete_command(registry, command.name);
        }
    }
}

CliConfirmation cli_device_read_confirmation() {
    // Any other key is ignored and read past, so the question stays open until a yes, a no, Ctrl+C
    // or a broken connection.
    for (;;) {
        const int c = kivo_getchar();
        if (c == 'y' || c == 'Y') {
            return CliConfirmation::Yes;
        }
        // Ctrl+C (3) and a broken connection (-1) end the question as a no.
        if (c == 'n' || c == 'N' || c == CliKeyETX || c < 0) {
            return CliConfirmation::No;
        }
    }
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board's commands of the command line. The start-up hook of the command line (cli_on_system_start)
// adds them to the global registry ahead of the command table's rows, then lets the debug flag decide on
// the debug-only commands.
//
// The general commands ("uptime", "log", "top", "free", "free_blocks", "echo") are rows of the command
// table (applications/applications.cpp); their entries are declared with the table's other entries in
// applications_entries.h.

#include "cli_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Adds "device_info", "sysctl", "date", the co-processor's command line "sl_cli" (from the
// co-processor command-line client) and the services' commands ("status_lights", "light_sensor", "audio",
// "display"), each CliCommandFlagParallelSafe with a 4096-byte stack. The registry
// becomes their context: "sysctl debug" updates the debug-only commands of the registry it was run from.
// Any thread.
void cli_device_commands_register(CliRegistry* registry);

// Adds "gpio", "factory_reset" and "otp" to the registry when the debug flag of the backup registers is
// set, and deletes them otherwise. Runs at start-up and again whenever the flag changes. Any thread.
void cli_command_update_debug_mode(CliRegistry* registry);

#ifdef __cplusplus
}
#endif

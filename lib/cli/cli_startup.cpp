// SPDX-License-Identifier: Apache-2.0
// The start-up hook of the command line: the global command registry, published as the record "cli".

#include "cli_registry.h"

#include "applications.h"
#include "applications_entries.h"
#include "cli_device.h"

#include "core/record.h"

void cli_on_system_start(void) {
    CliRegistry* registry = cli_registry_alloc();
    // The board commands first, ahead of the table rows.
    cli_device_commands_register(registry);
    for (size_t i = 0; i < KORVEL_CLI_COMMANDS_COUNT; ++i) {
        const KorvelInternalCommandApplication& row = KORVEL_CLI_COMMANDS[i];
        cli_registry_add_command_ex(registry, row.name, row.flags, row.callback, nullptr, row.stack_size);
    }
    // Then the debug-only commands, as the debug flag says.
    cli_command_update_debug_mode(registry);
    // Published only when complete, so that no shell ever sees a partial table.
    kivo_record_create("cli", registry);
}

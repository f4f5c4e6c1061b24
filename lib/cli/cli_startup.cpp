// SPDX-License-Identifier: Apache-2.0
// The start-up hook of the command line: the global command registry, published as the record "cli".

#include "cli_registry.h"

#include "applications.h"
#include "applications_entries.h"

#include "core/record.h"

void cli_on_system_start(void) {
    CliRegistry* registry = cli_registry_alloc();
    // The board commands (applications/services/cli_device) are added here first, ahead of the table rows,
    // once that service exists; then its debug-mode commands follow the debug flag.
    for (size_t i = 0; i < KORVEL_CLI_COMMANDS_COUNT; ++i) {
        const KorvelInternalCommandApplication& row = KORVEL_CLI_COMMANDS[i];
        cli_registry_add_command_ex(registry, row.name, row.flags, row.callback, nullptr, row.stack_size);
    }
    // Published only when complete, so that no shell ever sees a partial table.
    kivo_record_create("cli", registry);
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Command registry: a named table of commands. The global one is the record "cli" (created by the start-up
// hook cli_on_system_start); each shell also keeps a small one of its own built-in commands. Every
// function may be called from any thread: a recursive mutex guards the table, and a lookup copies the
// entry out under it.

#include "cli_command.h"
#include "core/kivo_string.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLI_REGISTRY_DEFAULT_STACK_DEPTH 4096

typedef struct {
    void* context; // handed to the callback
    CliCommandExecuteCallback execute_callback;
    CliCommandFlag flags;
    size_t stack_depth; // bytes of the command thread's stack
} CliRegistryCommand;

typedef struct CliRegistry CliRegistry;
typedef struct CliCommandDict CliCommandDict;

CliRegistry* cli_registry_alloc(void);
void cli_registry_free(CliRegistry* registry);

// Adds the command, or replaces the entry of that name; stack of 4096 bytes. A null callback, a name with
// a space, or both CliCommandFlagUseShellThread and CliCommandFlagDontAttachStdio are fatal.
void cli_registry_add_command(CliRegistry* registry, const char* name, CliCommandFlag flags,
                              CliCommandExecuteCallback callback, void* context);
void cli_registry_add_command_ex(CliRegistry* registry, const char* name, CliCommandFlag flags,
                                 CliCommandExecuteCallback callback, void* context, size_t stack_depth);
// The name is trimmed of spaces, tabs, CR and LF and its remaining spaces become "_" first; an unknown name
// changes nothing.
void cli_registry_delete_command(CliRegistry* registry, const char* name);
// Copies the entry of that exact name into `command`; false when there is none.
bool cli_registry_get_command(CliRegistry* registry, const KivoString* name, CliRegistryCommand* command);

// Iteration: take the lock, walk the table (order is the hash table's, not alphabetical), release it.
//
//   cli_registry_lock(registry);
//   CliCommandDict* commands = cli_registry_get_commands(registry);
//   for (CliCommandDictIterator it = cli_command_dict_begin(commands); !cli_command_dict_at_end(&it);
//        cli_command_dict_next(&it)) { ... cli_command_dict_name(&it) ... }
//   cli_registry_unlock(registry);
void cli_registry_lock(CliRegistry* registry);
void cli_registry_unlock(CliRegistry* registry);
// Only while locked.
CliCommandDict* cli_registry_get_commands(CliRegistry* registry);

typedef struct {
    CliCommandDict* dict;
    size_t bucket;
    void* node;
} CliCommandDictIterator;

size_t cli_command_dict_size(const CliCommandDict* dict);
CliCommandDictIterator cli_command_dict_begin(CliCommandDict* dict);
bool cli_command_dict_at_end(const CliCommandDictIterator* it);
void cli_command_dict_next(CliCommandDictIterator* it);
const KivoString* cli_command_dict_name(const CliCommandDictIterator* it);
const CliRegistryCommand* cli_command_dict_command(const CliCommandDictIterator* it);

#ifdef __cplusplus
}
#endif

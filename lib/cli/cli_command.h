// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a command of the command line is: its callback and flags. The registry and the shell build on it.

#include "core/kivo_string.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PipeSide PipeSide;

// The arguments are the rest of the typed line after the command name and one space.
typedef void (*CliCommandExecuteCallback)(PipeSide* pipe, KivoString* args, void* context);

typedef enum {
    CliCommandFlagDefault = 0,           // own thread, stdio attached to the pipe
    CliCommandFlagParallelSafe = 1 << 0, // carried
    CliCommandFlagInsomniaSafe = 1 << 1, // carried
    CliCommandFlagDontAttachStdio = 1 << 2,
    CliCommandFlagUseShellThread = 1 << 3,
    CliCommandFlagExternal = 1 << 4, // carried
} CliCommandFlag;

// Helpers for commands.

// Prints "<command>: illegal option -- <argument>\r\nusage: <command> <usage>".
void cli_print_usage(const char* command, const char* usage, const char* argument);
// For long-running commands to poll: true when the pipe is broken, when a byte is waiting and it is
// Ctrl+C (a waiting byte is consumed either way), or when the input has ended with nothing left to read:
// a peer that sends nothing more can no longer stop the command, so it stops now.
bool cli_is_pipe_broken_or_is_etx_next_char(PipeSide* pipe);
// For a command with its standard input on the pipe (the default flags) that waits for something else:
// waits up to `timeout` ticks for the user to give up. True, at once, when Ctrl+C arrives (it is consumed),
// the pipe is broken, or the input has ended with nothing left to read. Other bytes that arrive meanwhile
// are kept, in order, for the command's later reads of standard input (kivo_thread_stdin_read, not
// pipe_receive); past 256 of them the rest stays in the pipe unread.
bool cli_wait_for_interrupt(PipeSide* pipe, uint32_t timeout);

#ifdef __cplusplus
}
#endif

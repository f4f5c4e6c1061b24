// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a command of the command line is: its callback and flags. The registry and the shell build on it.

#include "core/kivo_string.h"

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

#ifdef __cplusplus
}
#endif

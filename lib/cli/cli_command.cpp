// SPDX-License-Identifier: Apache-2.0
#include "cli_command.h"

#include "cli_ansi.h"
#include "pipe.h"

#include "core/check.h"
#include "core/thread.h"

void cli_print_usage(const char* command, const char* usage, const char* argument) {
    kivo_check(command);
    kivo_check(usage);
    kivo_check(argument);
    kivo_printf("%s: illegal option -- %s\r\nusage: %s %s", command, argument, command, usage);
}

bool cli_is_pipe_broken_or_is_etx_next_char(PipeSide* pipe) {
    kivo_check(pipe);
    if (pipe_state(pipe) == PipeStateBroken) {
        return true;
    }
    if (pipe_bytes_available(pipe) == 0) {
        return false;
    }
    char c = 0;
    return pipe_receive(pipe, &c, 1) == 1 && c == CliKeyETX;
}

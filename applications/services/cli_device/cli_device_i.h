// SPDX-License-Identifier: Apache-2.0
#pragma once

// The callbacks of the board's commands, one file each, and what they share.

#include "cli_command.h"

// Board commands; the context is the registry they were added to.
void cli_command_device_info(PipeSide* pipe, KivoString* args, void* context);
void cli_command_sysctl(PipeSide* pipe, KivoString* args, void* context);
void cli_command_date(PipeSide* pipe, KivoString* args, void* context);

// Debug-only commands.
void cli_command_gpio(PipeSide* pipe, KivoString* args, void* context);
void cli_command_otp(PipeSide* pipe, KivoString* args, void* context);
void cli_command_factory_reset(PipeSide* pipe, KivoString* args, void* context);

enum class CliConfirmation : uint8_t { Yes, No };

// Reads single characters from standard input until "y"/"Y" or "n"/"N". Ctrl+C and a connection that goes
// away count as "n", so a prompt never keeps a command alive for ever.
CliConfirmation cli_device_read_confirmation();

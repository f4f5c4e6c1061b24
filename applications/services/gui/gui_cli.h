// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board command "display":
//   display <front|back> show <path>                 the ".bin" image centred on the display's System layer
//                                                    until Ctrl+C (or the connection ends)
//   display <front|back> brightness <0-100|auto>     stores the display's brightness (above 100 stores 100,
//                                                    "auto" follows the light level)
// Anything else prints the usage.

#include "cli_command.h"

void display_cli_command(PipeSide* pipe, KivoString* args, void* context);

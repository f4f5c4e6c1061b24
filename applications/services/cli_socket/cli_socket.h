// SPDX-License-Identifier: Apache-2.0
#pragma once

// The command line over TCP: the start-up hook cli_socket_on_system_start (declared with the other hooks in
// applications_entries.h) listens on port 23; every admitted client gets a thread "CliSocketClient" and a
// shell of its own over the global registry "cli".
//
// Who may connect: the shell has no login, so it is open only to the peers the HTTP API trusts without a
// key: the loopback address and the hosts of the USB network. Others get one line and are closed, as is a
// client beyond the fourth at a time.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLI_SOCKET_PORT 23
#define CLI_SOCKET_BACKLOG 32
#define CLI_SOCKET_MAX_CONNECTIONS 4

// What a refused client reads before the connection closes.
#define CLI_SOCKET_TEXT_ACCESS_DENIED "Access denied\r\n"
#define CLI_SOCKET_TEXT_TOO_MANY "Too many connections\r\n"

// The greeting of the network shells: the banner with the product's name, then the firmware version line.
// Runs in the shell's thread (output goes to its pipe); `context` is unused.
void cli_main_motd(void* context);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The command line over TCP: the start-up hook cli_socket_on_system_start (declared with the other hooks in
// applications_entries.h) listens on port 23; every admitted client gets a thread "CliSocketClient" and a
// shell of its own over the global registry "cli".
//
// Who may connect follows the HTTP API's access rules, by the interface a peer came in on: the device's own
// loopback and the USB network are trusted. A Wi-Fi peer is refused while the API's access mode is
// "disabled", admitted in mode "enabled", and in mode "key" first asked for the access key: it must send
// the key as its first line within 30 seconds. A wrong key is answered after the peer's waiting time (which
// grows with its failed attempts) and closes the connection. A refused client gets one line and is closed,
// as is a client beyond the fourth at a time; Wi-Fi peers never take the last place.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLI_SOCKET_PORT 23
#define CLI_SOCKET_BACKLOG 32
#define CLI_SOCKET_MAX_CONNECTIONS 4
#define CLI_SOCKET_MAX_WIFI_CONNECTIONS (CLI_SOCKET_MAX_CONNECTIONS - 1)
#define CLI_SOCKET_KEY_TIMEOUT_MS 30000

// What a refused client reads before the connection closes.
#define CLI_SOCKET_TEXT_ACCESS_DENIED "Access denied\r\n"
#define CLI_SOCKET_TEXT_TOO_MANY "Too many connections\r\n"
// What a Wi-Fi peer reads when the access key is required.
#define CLI_SOCKET_TEXT_KEY_PROMPT "Access key: "

// The greeting of the network shells: the banner with the product's name, then the firmware version line.
// Runs in the shell's thread (output goes to its pipe); `context` is unused.
void cli_main_motd(void* context);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The co-processor command-line client: opens the network co-processor's own command line over the intercom
// channel IntercomChannelCli and joins it to a local pipe end. The service thread "CliIntercomSrv" owns the
// session and publishes itself as the record "cli_intercom". One session at a time.
//
// Messages on the channel: one status byte (bits 7..6 the type, bits 5..0 the payload length, 0 to 63),
// then the payload. The device sends Spawn, Data (typed bytes) and Disconnect; the co-processor sends Data
// (its output) and Disconnect (its shell ended).

#include "cli_command.h"

#include <stdbool.h>
#include <stdint.h>

#define RECORD_CLI_INTERCOM "cli_intercom"

// The co-processor's prompt.
#define CLI_INTERCOM_PROMPT "\r\n917>: "

// How long one command exchange (cli_command_sl_cli_send_command_get_response) may take as a whole, from
// the spawn to the last prompt, in ticks. A co-processor that has not answered by then ends the exchange
// with false.
#define CLI_INTERCOM_COMMAND_TIMEOUT_TICKS 3000

typedef enum : uint8_t {
    CliIntercomMessageTypeSpawn = 0,
    CliIntercomMessageTypeDisconnect = 1,
    CliIntercomMessageTypeData = 2,
} CliIntercomMessageType;

typedef enum : uint8_t {
    CliIntercomSpawnStatusOk = 0,
    CliIntercomSpawnStatusChannelTaken = 1, // a session is already attached
    CliIntercomSpawnStatusTimeout = 2,      // the Spawn message could not be sent within 100 ms
} CliIntercomSpawnStatus;

typedef struct CliIntercom CliIntercom;

#ifdef __cplusplus
extern "C" {
#endif

// Attaches `pipe` (a local end, not attached to any event loop; the caller keeps ownership) to a new
// co-processor session: what the co-processor prints arrives at the other end of the pipe, what is sent
// from the other end goes to the co-processor. Freeing the other end ends the session. The end stays
// attached to the service until the session ends (see cli_intercom_join); the caller must not free it
// before. Threads only.
CliIntercomSpawnStatus cli_intercom_spawn(CliIntercom* cli_intercom, PipeSide* pipe);

// Waits until the attached session ends (the co-processor's Disconnect, or the local end went away);
// returns at once when none is attached. Threads only.
void cli_intercom_join(CliIntercom* cli_intercom);

// Runs one co-processor command (for example "device_info") in a session of its own and copies its
// output, without the echo and the prompts, to `destination` (null: the output is dropped). True when every
// step succeeded; false when a session is already running, the link took nothing, the co-processor ended
// the session early or did not answer within CLI_INTERCOM_COMMAND_TIMEOUT_TICKS. Opens the record
// "cli_intercom" for its run. Threads only; not from the service's own thread.
bool cli_command_sl_cli_send_command_get_response(PipeSide* destination, const char* command);

// The "sl_cli" command: joins the command's pipe to the co-processor's command line until the co-processor
// ends the session (or the connection goes away). A session that is already running is refused.
void cli_command_sl_cli(PipeSide* pipe, KivoString* args, void* context);

#ifdef __cplusplus
}
#endif

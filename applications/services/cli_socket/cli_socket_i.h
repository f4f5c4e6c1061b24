// SPDX-License-Identifier: Apache-2.0
#pragma once

// The TCP server and its connections (private).

#include "cli_registry.h"
#include "pipe.h"
#include "shell/cli_shell.h"

#include "core/event_flag.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <net_tcp.h>

#include <stddef.h>
#include <stdint.h>

#define TAG_CLI_SOCKET_SERVER "CliSocketServer"
#define TAG_CLI_SOCKET_CLIENT "CliSocketClient"

constexpr size_t kCliSocketPipeSize = 1024;          // bytes each way
constexpr size_t kCliSocketRxPiece = 1024;           // most bytes copied into the pipe at once
constexpr size_t kCliSocketRxResumeSpace = 512;      // room in the pipe that resumes a stalled receive
constexpr uint32_t kCliSocketClientStackSize = 2048; // bytes
constexpr size_t kCliSocketPeerTextSize = NET_IP_ADDR_STRLEN;

// Bits of the connection's event flag.
typedef enum {
    CliSocketClientEventTcpTxDone = 1 << 0,    // the stack took bytes out of the send buffer
    CliSocketClientEventDisconnected = 1 << 1, // the peer closed, or the connection failed
    CliSocketClientEventShellExit = 1 << 2,    // the shell's end of the pipe is gone
    CliSocketClientEventRxStalled = 1 << 3,    // bytes from the peer wait for room in the pipe
    CliSocketClientEventInputEnded = 1 << 4,   // the peer has finished sending and all it sent is in the pipe
    CliSocketClientEventRxArrived = 1 << 5,    // bytes from the peer went into the pipe
} CliSocketClientEvent;

#define CLI_SOCKET_CLIENT_EVENTS_ALL                                                                         \
    (CliSocketClientEventTcpTxDone | CliSocketClientEventDisconnected | CliSocketClientEventShellExit |      \
     CliSocketClientEventRxStalled | CliSocketClientEventInputEnded | CliSocketClientEventRxArrived)

typedef enum {
    CliSocketAdmissionRefused = 0,
    CliSocketAdmissionOpen = 1, // straight to the shell
    CliSocketAdmissionKey = 2,  // the access key first
} CliSocketAdmission;

typedef struct CliSocketKeyThrottle CliSocketKeyThrottle;
typedef struct CliSocketKeyGate CliSocketKeyGate;

typedef struct {
    NetTcpPcb* listener;
    uint32_t connections;      // admitted connections not yet closed; network stack thread only
    uint32_t wifi_connections; // those of them from the Wi-Fi network
    KivoSemaphore* started;    // released by the stack thread once listening (or failed)
    CliSocketKeyThrottle* key_throttle;
} CliSocketServer;

typedef enum {
    CliSocketTxResultDone = 0,    // every byte waiting in the pipe went to the connection
    CliSocketTxResultBlocked = 1, // the send buffer is full: wait for TcpTxDone
    CliSocketTxResultGone = 2,    // the connection cannot send any more
} CliSocketTxResult;

typedef struct {
    // Connection: network stack thread only (until the connection's thread has closed it).
    NetTcpPcb* socket; // null once the stack has dropped the connection
    CliSocketServer* server;
    NetPbuf* rx_pending; // received bytes that did not fit into the pipe yet, window not advanced
    uint16_t rx_offset;  // bytes of the first pending buffer already in the pipe
    bool rx_finished;    // the peer has finished sending
    uint8_t tx_result;   // CliSocketTxResult of the last send step
    uint8_t tx_buffer[kCliSocketPipeSize];

    // Peer
    char peer_ip[kCliSocketPeerTextSize];
    uint16_t peer_port;
    bool wifi;      // came in on the Wi-Fi network
    bool needs_key; // must send the access key before it gets a shell

    // Synchronisation with the stack thread
    KivoSemaphore* tcpip_semaphore; // a setup or close step ran
    KivoSemaphore* tx_semaphore;    // a send step ran
    KivoEventFlag* event_flag;      // CliSocketClientEvent bits

    // Shell
    KivoEventLoop* event_loop;
    PipeSide* own_pipe;   // the connection's end
    PipeSide* shell_pipe; // the shell's end, freed by the shell
    CliRegistry* main_registry;
    CliShell* shell;

    CliSocketKeyGate* key_gate; // while the access key is awaited

    // State of the connection's thread
    bool tx_waiting;  // output paused until the stack takes bytes
    bool rx_waiting;  // watching the pipe for room on behalf of a stalled receive
    bool closing;     // the shell ended or the peer was turned away: send what is left, then stop
    bool input_ended; // the peer has finished sending
} CliSocketClient;

// The connection's thread ("CliSocketClient"); it frees the client and the thread itself when it ends.
int32_t cli_socket_client_thread(void* context);

// Stack thread: a new admitted connection. Registers the connection's callbacks and starts its thread.
void cli_socket_client_start(CliSocketServer* server, NetTcpPcb* pcb, CliSocketAdmission admission);

// Connection thread: the shell starts on the shell's end of the pipe.
void cli_socket_client_start_shell(CliSocketClient* client);
// Connection thread: no shell; `text` goes out, then the connection closes.
void cli_socket_client_turn_away(CliSocketClient* client, const char* text);

// How a peer that arrived on `netif` is admitted, by the API's access state (any thread).
CliSocketAdmission cli_socket_peer_admission(NetIf netif);

// ---- Access key (cli_socket_key.cpp) ------------------------------------------------------------------

// Failed key attempts per peer address; any thread.
CliSocketKeyThrottle* cli_socket_key_throttle_alloc(void);
void cli_socket_key_throttle_free(CliSocketKeyThrottle* throttle);
// Ticks before the next key of that peer may be checked.
uint32_t cli_socket_key_throttle_wait(CliSocketKeyThrottle* throttle, const char* peer_ip);
// The outcome of a check: a wrong key makes the peer's next wait longer, the right one ends it.
void cli_socket_key_throttle_record(CliSocketKeyThrottle* throttle, const char* peer_ip, bool right);

// Connection thread: asks for the key and reads the first line from the shell's end of the pipe; starts
// the shell when it is the access key, turns the peer away otherwise.
void cli_socket_key_gate_start(CliSocketClient* client);
// Bytes of the peer arrived (nothing happens once the key line is complete, or without a gate).
void cli_socket_key_gate_on_input(CliSocketClient* client);
// The peer finished sending while the key is awaited.
void cli_socket_key_gate_on_input_ended(CliSocketClient* client);
// Ends the gate (the connection closes, or the shell has started).
void cli_socket_key_gate_free(CliSocketClient* client);

// SPDX-License-Identifier: Apache-2.0
// The access key of Wi-Fi peers: the prompt, the first line read as the key, and the waiting time that
// slows a peer down after wrong keys.
//
// The key is read from the shell's end of the pipe before the shell exists, in the connection's thread as
// the stack reports bytes put into the pipe (that end stays out of the connection's loop, which watches the
// same streams from the other end); what the peer sends after the key line stays in the pipe for the
// shell. A peer's key is checked only once its waiting time is over,
// so opening more connections does not try keys faster; the right key clears the waiting time.

#include "cli_socket.h"
#include "cli_socket_i.h"

#include "http_api_access.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <cstring>

namespace {

constexpr size_t kKeyLineMax = 32; // bytes kept of the key line; keys are at most 10
constexpr size_t kThrottlePeers = 16;
constexpr uint32_t kFirstWaitsMs = 1000; // after each of the first two wrong keys
constexpr uint32_t kLongestWaitMs = 60000;

constexpr uint8_t kTelnetIac = 255;
constexpr uint8_t kTelnetSb = 250;
constexpr uint8_t kTelnetSe = 240;
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetDont = 254;

// The waiting time after `failures` wrong keys in a row: 1 s, 1 s, then doubling up to a minute.
uint32_t wait_after_failures(uint32_t failures) {
    uint32_t wait = kFirstWaitsMs;
    for (uint32_t i = 2; i < failures && wait < kLongestWaitMs; ++i) {
        wait *= 2;
    }
    return wait < kLongestWaitMs ? wait : kLongestWaitMs;
}

// A telnet client opens with option negotiation; those commands are no part of the key.
enum class TelnetState : uint8_t { Text, Command, Option, Subnegotiation, SubnegotiationIac };

} // namespace

// ---- Throttle -------------------------------------------------------------------------------------------

struct CliSocketKeyPeer {
    char ip[kCliSocketPeerTextSize]; // empty: a free row
    uint32_t failures;               // wrong keys in a row
    uint32_t next_check;             // tick from which its next key may be checked
    uint32_t last_failure;           // tick of the last wrong key
};

struct CliSocketKeyThrottle {
    KivoMutex* mutex;
    CliSocketKeyPeer peers[kThrottlePeers];
};

namespace {

CliSocketKeyPeer* find_peer(CliSocketKeyThrottle* throttle, const char* ip) {
    for (CliSocketKeyPeer& peer : throttle->peers) {
        if (peer.ip[0] != '\0' && std::strcmp(peer.ip, ip) == 0) {
            return &peer;
        }
    }
    return nullptr;
}

// A free row, or the one whose last wrong key lies furthest back.
CliSocketKeyPeer* take_row(CliSocketKeyThrottle* throttle) {
    CliSocketKeyPeer* oldest = &throttle->peers[0];
    const uint32_t now = kivo_get_tick();
    for (CliSocketKeyPeer& peer : throttle->peers) {
        if (peer.ip[0] == '\0') {
            return &peer;
        }
        if (now - peer.last_failure > now - oldest->last_failure) {
            oldest = &peer;
        }
    }
    return oldest;
}

void lock(CliSocketKeyThrottle* throttle) {
    kivo_check(kivo_mutex_acquire(throttle->mutex, KivoWaitForever) == KivoStatusOk);
}

void unlock(CliSocketKeyThrottle* throttle) {
    kivo_check(kivo_mutex_release(throttle->mutex) == KivoStatusOk);
}

} // namespace

CliSocketKeyThrottle* cli_socket_key_throttle_alloc(void) {
    auto* throttle = static_cast<CliSocketKeyThrottle*>(kivo_malloc(sizeof(CliSocketKeyThrottle)));
    throttle->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    return throttle;
}

void cli_socket_key_throttle_free(CliSocketKeyThrottle* throttle) {
    kivo_check(throttle);
    kivo_mutex_free(throttle->mutex);
    kivo_free(throttle);
}

uint32_t cli_socket_key_throttle_wait(CliSocketKeyThrottle* throttle, const char* peer_ip) {
    kivo_check(throttle && peer_ip);
    lock(throttle);
    uint32_t wait = 0;
    const CliSocketKeyPeer* peer = find_peer(throttle, peer_ip);
    if (peer != nullptr) {
        const auto left = static_cast<int32_t>(peer->next_check - kivo_get_tick());
        wait = left > 0 ? static_cast<uint32_t>(left) : 0;
    }
    unlock(throttle);
    return wait;
}

void cli_socket_key_throttle_record(CliSocketKeyThrottle* throttle, const char* peer_ip, bool right) {
    kivo_check(throttle && peer_ip);
    lock(throttle);
    CliSocketKeyPeer* peer = find_peer(throttle, peer_ip);
    if (right) {
        if (peer != nullptr) {
            *peer = {};
        }
        unlock(throttle);
        return;
    }
    if (peer == nullptr) {
        peer = take_row(throttle);
        *peer = {};
        std::strncpy(peer->ip, peer_ip, sizeof(peer->ip) - 1);
    }
    peer->failures++;
    peer->last_failure = kivo_get_tick();
    peer->next_check = peer->last_failure + kivo_ms_to_ticks(wait_after_failures(peer->failures));
    const uint32_t failures = peer->failures;
    unlock(throttle);
    kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_CLIENT, "Wrong access key from %s (%lu in a row)",
                          peer_ip, static_cast<unsigned long>(failures));
}

// ---- Gate -----------------------------------------------------------------------------------------------

struct CliSocketKeyGate {
    KivoEventLoopTimer* deadline; // the whole key entry
    KivoEventLoopTimer* check;    // the peer's waiting time before its key is checked
    char line[kKeyLineMax];
    size_t length;
    bool too_long;   // more than kKeyLineMax bytes: cannot be the key
    bool line_ended; // the key line is complete
    TelnetState telnet;
};

namespace {

void gate_end(CliSocketClient* client) {
    cli_socket_key_gate_free(client);
}

void gate_turn_away(CliSocketClient* client) {
    gate_end(client);
    cli_socket_client_turn_away(client, CLI_SOCKET_TEXT_ACCESS_DENIED);
}

void gate_on_check(void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    CliSocketKeyGate* gate = client->key_gate;
    const bool right = !gate->too_long && http_api_access_key_matches(gate->line, gate->length);
    cli_socket_key_throttle_record(client->server->key_throttle, client->peer_ip, right);
    if (!right) {
        gate_turn_away(client);
        return;
    }
    kivo_log_print_format(KivoLogLevelInfo, TAG_CLI_SOCKET_CLIENT, "Access key accepted from %s:%d",
                          client->peer_ip, client->peer_port);
    gate_end(client);
    cli_socket_client_start_shell(client);
}

void gate_on_deadline(void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    if (!client->key_gate->line_ended) {
        gate_turn_away(client);
    }
}

// Takes one byte of the key line; true once the line is complete.
bool gate_take(CliSocketKeyGate* gate, uint8_t byte) {
    switch (gate->telnet) {
    case TelnetState::Text:
        break;
    case TelnetState::Command:
        gate->telnet = byte == kTelnetSb                            ? TelnetState::Subnegotiation
                       : byte >= kTelnetWill && byte <= kTelnetDont ? TelnetState::Option
                                                                    : TelnetState::Text;
        return false;
    case TelnetState::Option:
        gate->telnet = TelnetState::Text;
        return false;
    case TelnetState::Subnegotiation:
        gate->telnet = byte == kTelnetIac ? TelnetState::SubnegotiationIac : TelnetState::Subnegotiation;
        return false;
    case TelnetState::SubnegotiationIac:
        gate->telnet = byte == kTelnetSe ? TelnetState::Text : TelnetState::Subnegotiation;
        return false;
    }
    if (byte == kTelnetIac) {
        gate->telnet = TelnetState::Command;
        return false;
    }
    if (byte == '\r' || byte == '\n') {
        return true;
    }
    if (gate->length == sizeof(gate->line)) {
        gate->too_long = true;
    } else {
        gate->line[gate->length++] = static_cast<char>(byte);
    }
    return false;
}

} // namespace

void cli_socket_key_gate_on_input(CliSocketClient* client) {
    kivo_check(client);
    CliSocketKeyGate* gate = client->key_gate;
    if (gate == nullptr || gate->line_ended) {
        return; // the rest (a CR LF's LF too) stays in the pipe for the shell
    }
    while (!gate->line_ended && pipe_bytes_available(client->shell_pipe) > 0) {
        uint8_t byte = 0;
        (void)pipe_receive(client->shell_pipe, &byte, 1);
        gate->line_ended = gate_take(gate, byte);
    }
    if (!gate->line_ended) {
        return;
    }
    kivo_event_loop_timer_stop(gate->deadline);
    kivo_event_loop_timer_start(gate->check,
                                cli_socket_key_throttle_wait(client->server->key_throttle, client->peer_ip));
}

void cli_socket_key_gate_start(CliSocketClient* client) {
    kivo_check(client && client->key_gate == nullptr);
    auto* gate = static_cast<CliSocketKeyGate*>(kivo_malloc(sizeof(CliSocketKeyGate)));
    client->key_gate = gate;
    gate->deadline =
        kivo_event_loop_timer_alloc(client->event_loop, gate_on_deadline, KivoEventLoopTimerTypeOnce, client);
    gate->check =
        kivo_event_loop_timer_alloc(client->event_loop, gate_on_check, KivoEventLoopTimerTypeOnce, client);
    kivo_event_loop_timer_start(gate->deadline, kivo_ms_to_ticks(CLI_SOCKET_KEY_TIMEOUT_MS));
    (void)pipe_send(client->shell_pipe, CLI_SOCKET_TEXT_KEY_PROMPT, std::strlen(CLI_SOCKET_TEXT_KEY_PROMPT));
    cli_socket_key_gate_on_input(client); // what arrived before the gate started
}

void cli_socket_key_gate_on_input_ended(CliSocketClient* client) {
    kivo_check(client && client->key_gate);
    if (client->key_gate->line_ended) {
        return; // the check goes on; the shell then sees the input ended
    }
    cli_socket_key_gate_on_input(client);
    if (!client->key_gate->line_ended) {
        // The peer left without a whole key line: nothing to check, nothing to answer.
        gate_end(client);
        client->closing = true;
        if (pipe_bytes_available(client->own_pipe) == 0) {
            kivo_event_loop_stop(client->event_loop);
        }
    }
}

void cli_socket_key_gate_free(CliSocketClient* client) {
    CliSocketKeyGate* gate = client->key_gate;
    if (gate == nullptr) {
        return;
    }
    kivo_event_loop_timer_free(gate->deadline);
    kivo_event_loop_timer_free(gate->check);
    std::memset(gate->line, 0, sizeof(gate->line));
    kivo_free(gate);
    client->key_gate = nullptr;
}

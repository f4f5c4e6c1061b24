// SPDX-License-Identifier: Apache-2.0
// One TCP connection of the command line: its thread joins the connection to a shell through a pipe.
//
// Bytes from the peer go into the pipe in the stack's thread, only as many as the pipe has room for; the
// rest stays pending and the receive window is advanced only by what went in, so a fast peer is held back
// by TCP instead of losing bytes. Once the pipe has room again the connection's thread hands the next copy
// to the stack. Bytes from the shell go out as far as the send buffer takes them; a full buffer pauses the
// output until the stack reports bytes sent.

#include "cli_socket.h"
#include "cli_socket_i.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <algorithm>
#include <cstring>

namespace {

void client_set_events(CliSocketClient* client, uint32_t events) {
    (void)kivo_event_flag_set(client->event_flag, events);
}

// Hands a step to the stack's thread and waits until it signalled `done`. False when the stack is gone
// (the step did not run).
bool client_run_in_stack(CliSocketClient* client, NetTcpipCallbackFn step, KivoSemaphore* done) {
    if (net_tcpip_callback(step, client) != NetErrOk) {
        return false;
    }
    kivo_check(kivo_semaphore_acquire(done, KivoWaitForever) == KivoStatusOk);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Network stack thread

// Copies pending received bytes into the pipe while it has room, advancing the window by what went in.
void client_rx_drain(CliSocketClient* client) {
    while (client->rx_pending != nullptr) {
        NetPbuf* head = client->rx_pending;
        const size_t space = pipe_spaces_available(client->own_pipe);
        const size_t piece =
            std::min({space, kCliSocketRxPiece, static_cast<size_t>(head->len - client->rx_offset)});
        if (piece == 0) {
            break;
        }
        // This thread is the pipe's only sender and the room was there: the send does not wait.
        const size_t sent = pipe_send(client->own_pipe,
                                      static_cast<const uint8_t*>(head->payload) + client->rx_offset, piece);
        if (sent == 0) {
            break;
        }
        if (client->needs_key) {
            client_set_events(client, CliSocketClientEventRxArrived); // the key gate reads them
        }
        client->rx_offset = static_cast<uint16_t>(client->rx_offset + sent);
        if (client->socket != nullptr) {
            net_tcp_recved(client->socket, static_cast<uint16_t>(sent));
        }
        if (client->rx_offset == head->len) {
            client->rx_pending = head->next;
            head->next = nullptr;
            net_pbuf_free(head);
            client->rx_offset = 0;
        }
    }
    if (client->rx_pending != nullptr) {
        client_set_events(client, CliSocketClientEventRxStalled);
    } else if (client->rx_finished) {
        client_set_events(client, CliSocketClientEventInputEnded);
    }
}

void client_rx_drain_step(void* context) {
    client_rx_drain(static_cast<CliSocketClient*>(context));
}

NetErr client_on_recv(void* arg, NetTcpPcb* pcb, NetPbuf* p, NetErr err) {
    (void)pcb;
    (void)err;
    auto* client = static_cast<CliSocketClient*>(arg);
    if (p == nullptr) {
        // The peer has finished sending (it may still read): what it sent reaches the shell first, then
        // the shell sees its input end, answers and ends, and the connection closes after the answer.
        client->rx_finished = true;
    } else if (client->rx_pending == nullptr) {
        client->rx_pending = p;
        client->rx_offset = 0;
    } else {
        net_pbuf_cat(client->rx_pending, p);
    }
    client_rx_drain(client);
    return NetErrOk;
}

NetErr client_on_sent(void* arg, NetTcpPcb* pcb, uint16_t len) {
    (void)pcb;
    (void)len;
    client_set_events(static_cast<CliSocketClient*>(arg), CliSocketClientEventTcpTxDone);
    return NetErrOk;
}

void client_on_error(void* arg, NetErr err) {
    auto* client = static_cast<CliSocketClient*>(arg);
    kivo_log_print_format(KivoLogLevelDebug, TAG_CLI_SOCKET_CLIENT, "%s:%d error %d", client->peer_ip,
                          client->peer_port, static_cast<int>(err));
    client->socket = nullptr; // the stack has released it
    client_set_events(client, CliSocketClientEventDisconnected);
}

// Sends what the shell printed, as far as the send buffer takes it.
void client_tx_step(void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    client->tx_result = CliSocketTxResultGone;
    if (client->socket == nullptr) {
        kivo_log_print_format(KivoLogLevelDebug, TAG_CLI_SOCKET_CLIENT, "Socket is null, not copying sh->cl");
    } else if (net_tcp_state(client->socket) != NetTcpStateEstablished &&
               net_tcp_state(client->socket) != NetTcpStateCloseWait) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_CLIENT, "%s:%d not established: %d",
                              client->peer_ip, client->peer_port,
                              static_cast<int>(net_tcp_state(client->socket)));
    } else {
        const size_t waiting = pipe_bytes_available(client->own_pipe);
        const size_t room = std::min<size_t>(net_tcp_sndbuf(client->socket), 65535);
        const size_t length = std::min({waiting, room, sizeof(client->tx_buffer)});
        client->tx_result = length < waiting ? CliSocketTxResultBlocked : CliSocketTxResultDone;
        if (length > 0) {
            // This thread is the only receiver while the step runs, and the bytes are there.
            const size_t taken = pipe_receive(client->own_pipe, client->tx_buffer, length);
            const uint8_t flags = NET_TCP_WRITE_FLAG_COPY | (taken < waiting ? NET_TCP_WRITE_FLAG_MORE : 0);
            NetErr result =
                net_tcp_write(client->socket, client->tx_buffer, static_cast<uint16_t>(taken), flags);
            if (result != NetErrOk) {
                kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_CLIENT, "tcp_write error: %d",
                                      static_cast<int>(result));
                client->tx_result = CliSocketTxResultGone;
            } else if ((result = net_tcp_output(client->socket)) != NetErrOk) {
                kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_CLIENT, "tcp_output error: %d",
                                      static_cast<int>(result));
            }
        }
    }
    kivo_check(kivo_semaphore_release(client->tx_semaphore) == KivoStatusOk);
}

// Detaches the connection from the client and closes it; drops bytes the shell will never read.
void client_close_step(void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    if (client->socket != nullptr) {
        net_tcp_arg(client->socket, nullptr);
        net_tcp_recv(client->socket, nullptr);
        net_tcp_sent(client->socket, nullptr);
        net_tcp_err(client->socket, nullptr);
        const NetErr result = net_tcp_close(client->socket);
        if (result != NetErrOk) {
            kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_CLIENT,
                                  "tcp_close failed with err %d, aborting", static_cast<int>(result));
            net_tcp_abort(client->socket);
        }
        client->socket = nullptr;
    }
    net_pbuf_free(client->rx_pending);
    client->rx_pending = nullptr;
    client->server->connections--;
    if (client->wifi) {
        client->server->wifi_connections--;
    }
    kivo_check(kivo_semaphore_release(client->tcpip_semaphore) == KivoStatusOk);
}

// ---------------------------------------------------------------------------------------------------------
// Connection thread

void client_stop(CliSocketClient* client) {
    kivo_event_loop_stop(client->event_loop);
}

void client_on_shell_output(PipeSide* pipe, void* context);

void client_watch_output(CliSocketClient* client, bool watch) {
    pipe_set_data_arrived_callback(client->own_pipe, watch ? client_on_shell_output : nullptr,
                                   static_cast<KivoEventLoopEvent>(0));
}

void client_on_shell_output(PipeSide* pipe, void* context) {
    (void)pipe;
    auto* client = static_cast<CliSocketClient*>(context);
    if (!client_run_in_stack(client, client_tx_step, client->tx_semaphore)) {
        client_stop(client);
        return;
    }
    switch (static_cast<CliSocketTxResult>(client->tx_result)) {
    case CliSocketTxResultDone:
        if (client->closing && pipe_bytes_available(client->own_pipe) == 0) {
            client_stop(client);
        }
        break;
    case CliSocketTxResultBlocked:
        client_watch_output(client, false);
        client->tx_waiting = true;
        break;
    case CliSocketTxResultGone:
        client_watch_output(client, false);
        client_stop(client);
        break;
    }
}

// The pipe has room again: once there is enough, the stack copies the pending bytes.
void client_on_pipe_space(PipeSide* pipe, void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    if (!client->rx_waiting || pipe_spaces_available(pipe) < kCliSocketRxResumeSpace) {
        return;
    }
    pipe_set_space_freed_callback(pipe, nullptr, static_cast<KivoEventLoopEvent>(0));
    client->rx_waiting = false;
    if (net_tcpip_callback(client_rx_drain_step, client) != NetErrOk) {
        client_stop(client);
    }
}

void client_on_shell_exit(PipeSide* pipe, void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    pipe_set_broken_callback(pipe, nullptr, static_cast<KivoEventLoopEvent>(0));
    client_set_events(client, CliSocketClientEventShellExit);
}

void client_on_events(void* object, void* context) {
    (void)object;
    auto* client = static_cast<CliSocketClient*>(context);
    const uint32_t events = kivo_event_flag_clear(client->event_flag, CLI_SOCKET_CLIENT_EVENTS_ALL);
    if (events & CliSocketClientEventDisconnected) {
        client_stop(client);
        return;
    }
    if ((events & CliSocketClientEventTcpTxDone) && client->tx_waiting) {
        client->tx_waiting = false;
        client_watch_output(client, true);
    }
    if ((events & CliSocketClientEventRxStalled) && !client->rx_waiting) {
        // The subscription counts from now; room that appeared before it is seen by the direct check.
        client->rx_waiting = true;
        pipe_set_space_freed_callback(client->own_pipe, client_on_pipe_space, KivoEventLoopEventFlagEdge);
        client_on_pipe_space(client->own_pipe, client);
    }
    if (events & CliSocketClientEventRxArrived) {
        cli_socket_key_gate_on_input(client);
    }
    if ((events & CliSocketClientEventInputEnded) && !client->input_ended) {
        client->input_ended = true;
        if (client->key_gate != nullptr) {
            cli_socket_key_gate_on_input_ended(client);
        } else {
            pipe_close_sending(client->own_pipe);
        }
    }
    if (events & CliSocketClientEventShellExit) {
        // What the shell printed before it ended still goes out; the loop stops once it has.
        client->closing = true;
        if (pipe_bytes_available(client->own_pipe) == 0) {
            client_stop(client);
        }
    }
}

void client_state_callback(KivoThread* thread, KivoThreadState state, void* context) {
    (void)context;
    // Runs in the thread reaper: nobody joins a connection's thread.
    if (state == KivoThreadStateStopped) {
        kivo_thread_free(thread);
    }
}

void client_free(CliSocketClient* client) {
    kivo_semaphore_free(client->tcpip_semaphore);
    kivo_semaphore_free(client->tx_semaphore);
    kivo_event_flag_free(client->event_flag);
    kivo_free(client);
}

} // namespace

void cli_socket_client_start_shell(CliSocketClient* client) {
    client->shell =
        cli_shell_alloc(cli_main_motd, nullptr, client->shell_pipe, client->main_registry, nullptr);
    cli_shell_free_pipe_on_exit(client->shell);
    cli_shell_start(client->shell);
    if (client->input_ended) {
        pipe_close_sending(client->own_pipe);
    }
}

void cli_socket_client_turn_away(CliSocketClient* client, const char* text) {
    // The shell's end of the pipe carries the text to the connection's output like shell output.
    (void)pipe_send(client->shell_pipe, text, std::strlen(text));
    client->closing = true;
}

void cli_socket_client_start(CliSocketServer* server, NetTcpPcb* pcb, CliSocketAdmission admission) {
    kivo_check(admission != CliSocketAdmissionRefused);
    auto* client = static_cast<CliSocketClient*>(kivo_malloc(sizeof(CliSocketClient)));
    client->server = server;
    client->socket = pcb;
    client->wifi = net_tcp_netif(pcb) == NetIfWifi;
    client->needs_key = admission == CliSocketAdmissionKey;
    net_ip_ntoa(net_tcp_remote_ip(pcb), client->peer_ip, sizeof(client->peer_ip));
    client->peer_port = net_tcp_remote_port(pcb);
    client->tcpip_semaphore = kivo_semaphore_alloc(1, 0);
    client->tx_semaphore = kivo_semaphore_alloc(1, 0);
    client->event_flag = kivo_event_flag_alloc();
    const PipeSideBundle pipe = pipe_alloc(kCliSocketPipeSize, 1);
    client->own_pipe = pipe.alices_side;
    client->shell_pipe = pipe.bobs_side;

    // Registered here, in the stack's thread, before anything can arrive: the pipe buffers what comes
    // before the connection's thread runs.
    net_tcp_arg(pcb, client);
    net_tcp_recv(pcb, client_on_recv);
    net_tcp_sent(pcb, client_on_sent);
    net_tcp_err(pcb, client_on_error);

    KivoThread* thread = kivo_thread_alloc_ex(TAG_CLI_SOCKET_CLIENT, kCliSocketClientStackSize,
                                              cli_socket_client_thread, client);
    kivo_thread_set_appid(thread, "cli_socket");
    kivo_thread_set_state_callback(thread, client_state_callback);
    kivo_thread_start(thread);
}

int32_t cli_socket_client_thread(void* context) {
    auto* client = static_cast<CliSocketClient*>(context);
    client->event_loop = kivo_event_loop_alloc();
    kivo_event_loop_subscribe_event_flag(client->event_loop, client->event_flag, KivoEventLoopEventIn,
                                         client_on_events, client);
    pipe_attach_to_event_loop(client->own_pipe, client->event_loop);
    pipe_set_callback_context(client->own_pipe, client);
    client_watch_output(client, true);
    pipe_set_broken_callback(client->own_pipe, client_on_shell_exit, static_cast<KivoEventLoopEvent>(0));

    client->main_registry = static_cast<CliRegistry*>(kivo_record_open("cli"));
    if (client->needs_key) {
        cli_socket_key_gate_start(client);
    } else {
        cli_socket_client_start_shell(client);
    }
    kivo_log_print_format(KivoLogLevelDebug, TAG_CLI_SOCKET_CLIENT, "Started for %s:%d", client->peer_ip,
                          client->peer_port);

    kivo_event_loop_run(client->event_loop);

    kivo_log_print_format(KivoLogLevelInfo, TAG_CLI_SOCKET_CLIENT, "Stopped for %s:%d", client->peer_ip,
                          client->peer_port);
    // After this step the stack no longer calls into the client or writes into the pipe. Without a stack
    // there is nobody to call either.
    (void)client_run_in_stack(client, client_close_step, client->tcpip_semaphore);

    if (client->key_gate != nullptr) {
        cli_socket_key_gate_free(client);
    }
    // Freeing our end breaks the pipe: the shell (and a command it runs) sees the end and stops.
    pipe_detach_from_event_loop(client->own_pipe);
    pipe_free(client->own_pipe);
    if (client->shell != nullptr) {
        cli_shell_join(client->shell);
        cli_shell_free(client->shell);
    } else {
        pipe_free(client->shell_pipe); // turned away before a shell took it
    }
    kivo_record_close("cli");

    kivo_event_loop_unsubscribe(client->event_loop, client->event_flag);
    kivo_event_loop_free(client->event_loop);
    client_free(client);
    return 0;
}

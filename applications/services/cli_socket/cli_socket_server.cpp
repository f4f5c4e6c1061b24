// SPDX-License-Identifier: Apache-2.0
// The TCP server of the command line: the listener on port 23 and the admission of new connections.

#include "cli_socket.h"
#include "cli_socket_i.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <cstring>

namespace {

constexpr NetIpAddr kLoopback = {0x7F000001u};

// The USB network service hands out the addresses of its subnet by DHCP; a peer holding one of them is on
// the USB cable. That service is not built yet, so no peer is on the USB network.
bool cli_socket_peer_is_on_usb_network(NetIpAddr ip) {
    (void)ip;
    return false;
}

// Tells the refused peer why in one line, then closes (the text still goes out).
void cli_socket_refuse(NetTcpPcb* pcb, const char* text) {
    (void)net_tcp_write(pcb, text, static_cast<uint16_t>(std::strlen(text)), NET_TCP_WRITE_FLAG_COPY);
    (void)net_tcp_output(pcb);
    if (net_tcp_close(pcb) != NetErrOk) {
        net_tcp_abort(pcb);
    }
}

NetErr cli_socket_on_accept(void* arg, NetTcpPcb* pcb, NetErr err) {
    auto* server = static_cast<CliSocketServer*>(arg);
    if (err != NetErrOk || pcb == nullptr) {
        kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_SERVER, "Error accepting connection: %d",
                              static_cast<int>(err));
        return NetErrVal;
    }

    char ip[NET_IP_ADDR_STRLEN];
    net_ip_ntoa(net_tcp_remote_ip(pcb), ip, sizeof(ip));
    const int port = net_tcp_remote_port(pcb);
    kivo_log_print_format(KivoLogLevelInfo, TAG_CLI_SOCKET_SERVER, "Accepted %s:%d", ip, port);

    if (!cli_socket_peer_is_admitted(net_tcp_remote_ip(pcb))) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_SERVER, "Refused %s:%d: peer not admitted", ip,
                              port);
        cli_socket_refuse(pcb, CLI_SOCKET_TEXT_ACCESS_DENIED);
        return NetErrOk;
    }
    if (server->connections >= CLI_SOCKET_MAX_CONNECTIONS) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_SERVER, "Refused %s:%d: %u connections open",
                              ip, port, static_cast<unsigned>(server->connections));
        cli_socket_refuse(pcb, CLI_SOCKET_TEXT_TOO_MANY);
        return NetErrOk;
    }
    server->connections++;
    cli_socket_client_start(server, pcb);
    return NetErrOk;
}

// Stack thread: the listener on every address of the device.
void cli_socket_server_listen(void* context) {
    auto* server = static_cast<CliSocketServer*>(context);
    NetTcpPcb* pcb = net_tcp_new();
    if (pcb == nullptr) {
        kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_SERVER,
                              "No connection object for the listener");
        kivo_semaphore_release(server->started);
        return;
    }
    const NetErr bound = net_tcp_bind(pcb, NET_IP_ADDR_ANY, CLI_SOCKET_PORT);
    NetTcpPcb* listener = bound == NetErrOk ? net_tcp_listen_with_backlog(pcb, CLI_SOCKET_BACKLOG) : nullptr;
    if (listener == nullptr) {
        kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_SERVER, "Cannot listen on port %d: %d",
                              CLI_SOCKET_PORT, static_cast<int>(bound));
        (void)net_tcp_close(pcb);
        kivo_semaphore_release(server->started);
        return;
    }
    server->listener = listener;
    net_tcp_arg(listener, server);
    net_tcp_accept(listener, cli_socket_on_accept);
    kivo_log_print_format(KivoLogLevelInfo, TAG_CLI_SOCKET_SERVER, "Started");
    kivo_semaphore_release(server->started);
}

} // namespace

bool cli_socket_peer_is_admitted(NetIpAddr ip) {
    // A Wi-Fi peer would be admitted when the API access mode is "enabled", or in mode "key" after sending
    // the access key as its first line. The access mode belongs to the web server, which is not built yet:
    // until it is, Wi-Fi peers are refused.
    return ip.addr == kLoopback.addr || cli_socket_peer_is_on_usb_network(ip);
}

void cli_socket_on_system_start(void) {
    // The listener normally waits for the record "network" (the interfaces are up). The network service is
    // not built yet and the host's network is always up, so the listener starts at once.
    auto* server = static_cast<CliSocketServer*>(kivo_malloc(sizeof(CliSocketServer)));
    server->started = kivo_semaphore_alloc(1, 0);
    if (net_tcpip_callback(cli_socket_server_listen, server) != NetErrOk) {
        kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_SERVER, "Network stack is not running");
        kivo_semaphore_free(server->started);
        kivo_free(server);
        return;
    }
    kivo_check(kivo_semaphore_acquire(server->started, KivoWaitForever) == KivoStatusOk);
    kivo_semaphore_free(server->started);
    server->started = nullptr;
    if (server->listener == nullptr) {
        kivo_free(server);
    }
    // Otherwise the server lives as long as the device.
}

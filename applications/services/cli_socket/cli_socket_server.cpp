// SPDX-License-Identifier: Apache-2.0
// The TCP server of the command line: the listener on port 23 and the admission of new connections.

#include "cli_socket.h"
#include "cli_socket_i.h"

#include "applications_entries.h"
#include "http_api_access.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <cstring>

namespace {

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

    const bool wifi = net_tcp_netif(pcb) == NetIfWifi;
    const CliSocketAdmission admission = cli_socket_peer_admission(net_tcp_netif(pcb));
    if (admission == CliSocketAdmissionRefused) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_SERVER, "Refused %s:%d: peer not admitted", ip,
                              port);
        cli_socket_refuse(pcb, CLI_SOCKET_TEXT_ACCESS_DENIED);
        return NetErrOk;
    }
    // Whatever Wi-Fi peers do, one place stays for the trusted interfaces.
    if (server->connections >= CLI_SOCKET_MAX_CONNECTIONS ||
        (wifi && server->wifi_connections >= CLI_SOCKET_MAX_WIFI_CONNECTIONS)) {
        kivo_log_print_format(KivoLogLevelWarn, TAG_CLI_SOCKET_SERVER, "Refused %s:%d: %u connections open",
                              ip, port, static_cast<unsigned>(server->connections));
        cli_socket_refuse(pcb, CLI_SOCKET_TEXT_TOO_MANY);
        return NetErrOk;
    }
    server->connections++;
    if (wifi) {
        server->wifi_connections++;
    }
    cli_socket_client_start(server, pcb, admission);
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

CliSocketAdmission cli_socket_peer_admission(NetIf netif) {
    // The interface a connection arrived on says where the peer is, which its address alone cannot: any
    // host on the Wi-Fi network may claim an address of the USB subnet or a loopback address. Peers inside
    // the device and the computer on the USB cable are trusted; Wi-Fi peers follow the API's access mode.
    if (netif == NetIfLoopback || netif == NetIfUsb) {
        return CliSocketAdmissionOpen;
    }
    switch (http_api_access_get_mode()) {
    case ApiAccessEnabled:
        return CliSocketAdmissionOpen;
    case ApiAccessKeyRequired:
        return CliSocketAdmissionKey;
    case ApiAccessDisabled:
        break;
    }
    return CliSocketAdmissionRefused;
}

void cli_socket_on_system_start(void) {
    // The listener normally waits for the record "network" (the interfaces are up). The network service is
    // not built yet and the host's network is always up, so the listener starts at once.
    auto* server = static_cast<CliSocketServer*>(kivo_malloc(sizeof(CliSocketServer)));
    server->started = kivo_semaphore_alloc(1, 0);
    server->key_throttle = cli_socket_key_throttle_alloc();
    if (net_tcpip_callback(cli_socket_server_listen, server) != NetErrOk) {
        kivo_log_print_format(KivoLogLevelError, TAG_CLI_SOCKET_SERVER, "Network stack is not running");
        server->listener = nullptr;
    } else {
        kivo_check(kivo_semaphore_acquire(server->started, KivoWaitForever) == KivoStatusOk);
    }
    kivo_semaphore_free(server->started);
    server->started = nullptr;
    if (server->listener == nullptr) {
        cli_socket_key_throttle_free(server->key_throttle);
        kivo_free(server);
    }
    // Otherwise the server lives as long as the device.
}

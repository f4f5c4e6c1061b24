// SPDX-License-Identifier: Apache-2.0
#pragma once

// The board side of the network stack: the simulator and test fixtures start it and say which host ports
// the device's ports become. Firmware uses net_tcp.h only.

#include "net_tcp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host::net {

// One host socket a device port listens on, and the interface its connections arrive on.
struct Listener {
    uint16_t device_port;
    NetIf netif;
    std::string host_address = "127.0.0.1"; // IPv4 address to bind on the host
    uint16_t host_port = 0;                 // 0: any free port (see bound_port)
};

// A device port with listeners here gets exactly those host sockets; otherwise its port_map entry (on
// 127.0.0.1, interface USB), otherwise the same port number on 127.0.0.1 (interface USB). Every listener is
// also reachable from inside the device at 127.0.0.1 (interface loopback), which no host process can reach.
struct StackConfig {
    std::vector<Listener> listeners;
    // Device port -> host port on 127.0.0.1 (0: any free port), interface USB.
    std::map<uint16_t, uint16_t> port_map;
    // UDP: device port -> host port (0: any free port); a port not named here binds the same port number.
    std::map<uint16_t, uint16_t> udp_port_map;
};

// Receive window and send buffer of each connection, in bytes.
inline constexpr uint16_t kTcpWindow = 8192;
inline constexpr uint16_t kTcpSendBuffer = 8192;
// Largest buffer one delivery carries.
inline constexpr uint16_t kTcpMss = 1460;

// Creates the stack's thread "tcpip_thread" (a kernel task) and its host poller. After kern::init, before
// or after the scheduler started. A second start without stop is a crash.
void start(const StackConfig& config = {});
// From a task, once no firmware thread uses the stack any more: ends the thread and the poller and closes
// every connection and listener. Tests call it before their device run ends.
void stop();
bool running();

// The host port a listener of `device_port` is bound to for `netif`, 0 while there is none.
uint16_t bound_port(uint16_t device_port, NetIf netif = NetIfUsb);

// Bytes handed to receive callbacks since the stack started, over every connection. Tests use it to know
// that a peer's bytes have reached the firmware.
uint64_t bytes_delivered();

// Datagrams taken from host sockets since the stack started, delivered or dropped (for an interface that is
// down). Tests use it to know that the stack has seen a datagram.
uint64_t datagrams_taken();

// The host port a UDP endpoint bound to `device_port` got, 0 while there is none.
uint16_t udp_bound_port(uint16_t device_port);

} // namespace host::net

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The TCP/IP stack's raw UDP interface: endpoints that send datagrams and receive them through a callback
// in the network stack's thread. Every function belongs to the network stack's thread (hand work over with
// net_tcpip_callback).
//
// An endpoint lives from net_udp_new until net_udp_remove; it may be removed from its own receive callback.
// Datagrams to 127.0.0.0/8 always leave; an endpoint tied to an interface sends over it, any other over the
// Wi-Fi interface, which must be up with an address (NetErrRte otherwise).

#include "net_tcp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetUdpPcb NetUdpPcb;

// Largest datagram payload an endpoint sends or receives.
#define NET_UDP_MAX_PAYLOAD 1472

// A datagram `p` (now the application's) from `addr`:`port`, arrived on the endpoint's interface.
typedef void (*NetUdpRecvFn)(void* arg, NetUdpPcb* pcb, NetPbuf* p, NetIpAddr addr, uint16_t port);

// A new, unbound endpoint; null when none can be made.
NetUdpPcb* net_udp_new(void);
// Releases the endpoint; a datagram that arrived for it is dropped.
void net_udp_remove(NetUdpPcb* pcb);
// Ties the endpoint to one interface (before net_udp_bind): it receives what arrives there and sends there.
void net_udp_bind_netif(NetUdpPcb* pcb, NetIf netif);
// Binds the endpoint to `port` (0: any free port). NetErrUse when the port is taken, NetErrVal when the
// endpoint is bound already.
NetErr net_udp_bind(NetUdpPcb* pcb, NetIpAddr ip, uint16_t port);
// The port the endpoint is bound to, as the device knows it (0 while unbound).
uint16_t net_udp_local_port(const NetUdpPcb* pcb);
// The receive callback and its argument; null stops receiving.
void net_udp_recv(NetUdpPcb* pcb, NetUdpRecvFn recv, void* arg);
// Sends one datagram of `len` bytes (at most NET_UDP_MAX_PAYLOAD, else NetErrVal). NetErrRte when the
// address cannot be reached, NetErrMem when the interface has no room for it now.
NetErr net_udp_sendto(NetUdpPcb* pcb, const void* data, uint16_t len, NetIpAddr ip, uint16_t port);
// Allows sending to broadcast addresses.
NetErr net_udp_set_broadcast(NetUdpPcb* pcb, bool enable);
// Joins or leaves the multicast group `group` (224.0.0.0/4, else NetErrVal) on the endpoint's interface.
NetErr net_udp_join_group(NetUdpPcb* pcb, NetIpAddr group);
NetErr net_udp_leave_group(NetUdpPcb* pcb, NetIpAddr group);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The network stack's interfaces and its name lookup, as firmware sees them. Every function belongs to the
// network stack's thread, and every callback runs there.
//
// The loopback and the USB network are always up. The Wi-Fi interface is up from the start without an
// address: its listeners take connections, but nothing can leave through it. The Wi-Fi service sets it up
// with the address its network gave (outgoing connections and datagrams may then use it) and sets it down
// when the network is lost: its listeners then refuse every new connection, its connections are aborted
// (their error callbacks get NetErrAbrt) and outgoing connections fail with NetErrRte.

#include "net_tcp.h"

#ifdef __cplusplus
extern "C" {
#endif

// The interface is up with this address, netmask and gateway. NetErrArg for an interface other than Wi-Fi.
NetErr net_netif_set_up(NetIf netif, NetIpAddr ip, NetIpAddr netmask, NetIpAddr gateway);
// The interface is down: see above. NetErrArg for an interface other than Wi-Fi.
NetErr net_netif_set_down(NetIf netif);
bool net_netif_is_up(NetIf netif);
// The interface's address (0.0.0.0 while it has none).
NetIpAddr net_netif_ip(NetIf netif);

// Longest name a lookup takes.
#define NET_DNS_MAX_NAME 255
// Time a lookup may take before it fails, in milliseconds.
#define NET_DNS_TIMEOUT_MS 10000

// The answer to a lookup: `ip` is the address, or null when the name does not resolve in time.
typedef void (*NetDnsFoundFn)(const char* name, const NetIpAddr* ip, void* arg);

// Looks up the IPv4 address of `name`. A dotted-decimal address answers at once: NetErrOk with `addr`
// filled and no callback. Otherwise NetErrInProgress, and `found` runs later with the answer. NetErrArg for
// an empty or too long name, NetErrIf when the stack is not running.
NetErr net_dns_gethostbyname(const char* name, NetIpAddr* addr, NetDnsFoundFn found, void* arg);

#ifdef __cplusplus
}
#endif

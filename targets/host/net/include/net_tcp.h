// SPDX-License-Identifier: Apache-2.0
#pragma once

// The TCP/IP stack's raw TCP interface, as firmware sees it: connection objects driven by callbacks that
// run in the network stack's thread, as the device's stack drives them.
//
// Threads: every function below except net_tcpip_callback belongs to the network stack's thread, and
// every callback runs there. Another thread hands work over with net_tcpip_callback and, when it needs
// the outcome, waits for the call to signal it (a semaphore, an event flag).
//
// A connection lives from its accept callback until one of: net_tcp_close (queued bytes are still sent,
// then the stack releases it), net_tcp_abort (released at once), or an error callback (the stack has
// released it already). After any of these the application must not touch the object again.
//
// Receiving: the stack delivers bytes in buffers (NetPbuf) that the receive callback takes over; it reads
// from the peer only while its receive window is open. Each delivered byte shrinks the window until the
// application reports it consumed with net_tcp_recved, so an application that cannot take more simply
// does not report: the peer is then held back by TCP itself and nothing is lost. Until a receive callback
// is set, nothing is read at all. A null buffer means the peer has finished sending.
//
// On the host the interfaces are listeners and socket pairs; see targets/host/net/README.md.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t NetErr;
enum {
    NetErrOk = 0,
    NetErrMem = -1,        // out of buffers or send room
    NetErrBuf = -2,        // buffer error
    NetErrRte = -4,        // no route to the address
    NetErrInProgress = -5, // the answer comes later, through a callback
    NetErrVal = -6,        // illegal value
    NetErrUse = -8,        // address in use
    NetErrConn = -11,      // not connected
    NetErrIf = -12,        // the network stack is not running
    NetErrAbrt = -13,      // connection aborted
    NetErrRst = -14,       // connection reset by the peer
    NetErrClsd = -15,      // connection closed
    NetErrArg = -16,       // illegal argument
};

typedef enum {
    NetTcpStateClosed = 0,
    NetTcpStateListen = 1,
    NetTcpStateSynSent = 2, // an outgoing connection waiting for the peer's answer
    NetTcpStateEstablished = 4,
    NetTcpStateCloseWait = 7, // the peer has finished sending; sending is still possible
} NetTcpState;

// An IPv4 address, most significant byte first in `addr` (127.0.0.1 is 0x7F000001).
typedef struct {
    uint32_t addr;
} NetIpAddr;

#define NET_IP_ADDR_STRLEN 16 // "255.255.255.255" and the terminator

static inline NetIpAddr net_ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    NetIpAddr ip;
    ip.addr = ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d;
    return ip;
}
#define NET_IP_ADDR_ANY net_ip4(0, 0, 0, 0)

// The address as dotted decimal into `buffer` (at least NET_IP_ADDR_STRLEN bytes); returns `buffer`.
const char* net_ip_ntoa(NetIpAddr ip, char* buffer, size_t size);

// Received bytes. A chain through `next`; `tot_len` is the length of this buffer and all that follow.
typedef struct NetPbuf {
    struct NetPbuf* next;
    void* payload;
    uint16_t len;
    uint16_t tot_len;
} NetPbuf;

// Releases a whole chain. Network stack thread only.
void net_pbuf_free(NetPbuf* p);
// Appends `tail` to the chain `head`; the chain then owns it.
void net_pbuf_cat(NetPbuf* head, NetPbuf* tail);

typedef struct NetTcpPcb NetTcpPcb;

// The device's network interfaces; a connection belongs to the one it arrived on (or left by).
typedef enum {
    NetIfLoopback = 0, // the device's own loopback: only clients inside the device
    NetIfUsb = 1,      // the USB network: the computer the device is plugged into
    NetIfWifi = 2,     // the Wi-Fi network
} NetIf;

// A new connection (`newpcb`), or a failed accept (`newpcb` null, `err` the reason). Return NetErrOk to
// keep the connection (or after closing it), NetErrAbrt after aborting it; any other result makes the stack
// abort it.
typedef NetErr (*NetTcpAcceptFn)(void* arg, NetTcpPcb* newpcb, NetErr err);
// Received bytes (`p`, now the application's) or the peer's end of sending (`p` null). Must return
// NetErrOk, or NetErrAbrt after aborting the connection.
typedef NetErr (*NetTcpRecvFn)(void* arg, NetTcpPcb* pcb, NetPbuf* p, NetErr err);
// An outgoing connection is established (`err` NetErrOk). A failure goes to the error callback instead.
typedef NetErr (*NetTcpConnectedFn)(void* arg, NetTcpPcb* pcb, NetErr err);
// `len` more bytes have left the send buffer.
typedef NetErr (*NetTcpSentFn)(void* arg, NetTcpPcb* pcb, uint16_t len);
// The connection failed (NetErrRst, NetErrAbrt, NetErrClsd, ...); the stack has released it already.
typedef void (*NetTcpErrFn)(void* arg, NetErr err);

typedef void (*NetTcpipCallbackFn)(void* context);

// From any thread: runs fn(context) in the network stack's thread, after the calls handed over before it.
// NetErrIf when the stack is not running (the call is dropped).
NetErr net_tcpip_callback(NetTcpipCallbackFn fn, void* context);
// True in the network stack's thread.
bool net_tcpip_in_stack_thread(void);

// A new, unbound connection object; null when none can be made.
NetTcpPcb* net_tcp_new(void);
// NetErrUse when the port is taken, NetErrVal for a used object.
NetErr net_tcp_bind(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port);
// Turns a bound object into a listener with room for `backlog` waiting connections and returns it (use
// only the result from now on); null on failure, leaving `pcb` as it was.
NetTcpPcb* net_tcp_listen_with_backlog(NetTcpPcb* pcb, uint8_t backlog);

// Callback context and callbacks; null removes one.
void net_tcp_arg(NetTcpPcb* pcb, void* arg);
void net_tcp_accept(NetTcpPcb* pcb, NetTcpAcceptFn accept);
void net_tcp_recv(NetTcpPcb* pcb, NetTcpRecvFn recv);
void net_tcp_sent(NetTcpPcb* pcb, NetTcpSentFn sent);
void net_tcp_err(NetTcpPcb* pcb, NetTcpErrFn err);

// `len` delivered bytes have been consumed: the receive window opens by that much.
void net_tcp_recved(NetTcpPcb* pcb, uint16_t len);

#define NET_TCP_WRITE_FLAG_COPY 0x01 // the stack copies the data (it always does here)
#define NET_TCP_WRITE_FLAG_MORE 0x02 // more data follows at once

// Free room of the send buffer, in bytes.
uint16_t net_tcp_sndbuf(NetTcpPcb* pcb);
// Queues bytes for sending: NetErrMem when they do not fit into net_tcp_sndbuf, NetErrConn when the
// connection is not established.
NetErr net_tcp_write(NetTcpPcb* pcb, const void* data, uint16_t len, uint8_t apiflags);
// Sends what is queued now.
NetErr net_tcp_output(NetTcpPcb* pcb);
// Closes: bytes already queued still go out, then the end of sending; the stack releases the object. The
// callbacks are removed at once.
NetErr net_tcp_close(NetTcpPcb* pcb);
// Resets the connection and releases the object; the error callback (if set) gets NetErrAbrt.
void net_tcp_abort(NetTcpPcb* pcb);

// Connects a new object to `ip`:`port`; `connected` runs once the connection is established, the error
// callback when it fails (NetErrRst: nobody listens). 127.0.0.1 is the device's own loopback; every other
// address is reached over the Wi-Fi interface, and only while it is up with an address (see net_netif.h).
// NetErrRte when the address cannot be reached, NetErrVal for a used object.
NetErr net_tcp_connect(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port, NetTcpConnectedFn connected);

NetTcpState net_tcp_state(const NetTcpPcb* pcb);
// The interface of an accepted or connected object (NetIfUsb for one that has none yet).
NetIf net_tcp_netif(const NetTcpPcb* pcb);
NetIpAddr net_tcp_remote_ip(const NetTcpPcb* pcb);
uint16_t net_tcp_remote_port(const NetTcpPcb* pcb);

#ifdef __cplusplus
}
#endif

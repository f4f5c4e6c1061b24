// SPDX-License-Identifier: Apache-2.0
// The network stack of the host board: the device's raw TCP interface over host sockets.
//
// Two threads. "tcpip_thread" is a kernel task: it owns every socket and connection object, runs the calls
// handed over by firmware and every firmware callback, exactly as the device's stack thread does. Its
// sockets are non-blocking, so it never blocks in a host call; it waits on its notification word, which
// keeps the virtual clock honest. The poller is a host thread that sleeps in epoll_wait (idle for the
// virtual clock) and reports readiness through a simulated interrupt, so the task is counted busy from the
// moment a socket has something for it.
//
// Each socket is registered one-shot: after it fires, the task re-arms it with what it wants next (read
// only while the connection's receive window is open, write only while bytes wait). That is how the
// window holds a peer back: bytes the application has not consumed are never read from the host socket,
// so the host's TCP stops the peer.

#include "net_netif.h"
#include "net_tcp.h"
#include "net_udp.h"

#include <host/net_stack.h>

#include "core/check.h"

#include <kern/kern.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

struct NetTcpPcb {
    uint64_t id; // epoll key; readiness reports name objects by id, never by address
    int fd;
    NetTcpState state;
    bool listening;
    bool closing;    // closed by the application: flushing what is queued, then released
    bool dead;       // released; deleted at the end of the cycle
    bool registered; // in the epoll set
    bool hung_up;    // epoll reported a hang-up: while nothing is wanted the socket stays disarmed
    bool dirty;      // on the cycle's list of objects to finish
    NetErr failure;  // to report at the end of the cycle (NetErrOk: none)
    void* arg;
    NetTcpAcceptFn accept_fn;
    NetTcpRecvFn recv_fn;
    NetTcpSentFn sent_fn;
    NetTcpErrFn err_fn;
    uint32_t window;                 // bytes that may still be read and delivered
    std::vector<uint8_t> send_queue; // bytes not yet taken by the host socket
    uint32_t sent_pending;           // bytes taken by the host socket, not yet reported
    NetIpAddr remote_ip;
    uint16_t remote_port;
    uint16_t device_port; // a listener's port as the firmware named it
    NetIf netif;          // interface of a connection, or of a listener's host socket
    // A listener has one host socket per interface it serves: the first is its own, the others are hidden
    // objects (`extra`) whose `owner` is the listener.
    NetTcpPcb* owner;
    std::vector<NetTcpPcb*> extra;
    NetTcpConnectedFn connected_fn; // an outgoing connection waiting to be reported established
};

struct NetUdpPcb {
    uint64_t id; // epoll key, from the same count as the connection objects
    int fd;
    bool dead;
    bool registered;
    bool netif_bound; // tied to `netif` by net_udp_bind_netif
    NetIf netif;
    uint16_t device_port; // 0 while unbound
    NetUdpRecvFn recv_fn;
    void* recv_arg;
};

namespace {

constexpr uint32_t kStackPriority = 24;
constexpr size_t kStackBytes = 4096;
constexpr uint32_t kNotifyIndex = 0;
constexpr uint32_t kNetIrq = 61;
constexpr uint64_t kStopKey = 0; // epoll key of the poller's stop event; objects count from 1
constexpr int kPollBatch = 32;

struct Call {
    NetTcpipCallbackFn fn;
    void* context;
};

struct Ready {
    uint64_t id;
    uint32_t events;
};

// One name lookup: the resolver's answer, and whether its waiting thread has finished.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool found = false;
    NetIpAddr ip{0};
    bool cancelled = false; // the stack stops
    bool waiter_finished = false;
};

struct Lookup {
    std::thread waiter;
    std::shared_ptr<Resolution> resolution;
};

struct Stack {
    // Shared between the task, the poller and callers; guarded by `mutex`.
    std::mutex mutex;
    bool running = false;
    std::deque<Call> calls;
    std::vector<Ready> ready;
    std::map<std::pair<uint16_t, NetIf>, uint16_t> bound; // device port and interface -> host port
    host::net::StackConfig config;

    kern::Task* task = nullptr;
    int epoll_fd = -1;
    int stop_fd = -1;
    std::thread poller;

    // The task's own (and stop()'s once the task is gone).
    std::unordered_map<uint64_t, NetTcpPcb*> pcbs;
    std::vector<NetTcpPcb*> dirty;
    std::vector<NetTcpPcb*> released;
    uint64_t next_id = 1;
    bool accept_starved = false; // out of descriptors: listeners wait until a connection is released
    std::map<uint16_t, NetTcpPcb*> listeners; // device port -> listener, for the device's own connections
    // Device-internal connections made in this cycle, reported at its end: the client's id and the id of
    // the accepted end (0: nobody listens).
    std::vector<std::pair<uint64_t, uint64_t>> internal;
    uint16_t next_internal_port = 49152;

    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> datagrams{0};

    // The Wi-Fi interface: up from the start without an address, until the Wi-Fi service says otherwise.
    bool wifi_up = true;
    NetIpAddr wifi_ip{0};
    NetIpAddr wifi_netmask{0};
    NetIpAddr wifi_gateway{0};

    std::unordered_map<uint64_t, NetUdpPcb*> udps;
    std::vector<NetUdpPcb*> udp_released;
    std::map<uint16_t, uint16_t> udp_bound; // device port -> host port, guarded by `mutex`

    // Name lookups in flight: their waiting host threads, ended by stop(). Guarded by `mutex`.
    std::vector<Lookup> lookups;
    uint64_t generation = 0; // counts starts, so that a late answer never reaches a later stack
};

Stack g_stack;

void check_stack_thread() {
    kivo_check(net_tcpip_in_stack_thread(), "network stack call outside the stack's thread");
}

void mark_dirty(NetTcpPcb* pcb) {
    if (!pcb->dirty) {
        pcb->dirty = true;
        g_stack.dirty.push_back(pcb);
    }
}

bool usable(const NetTcpPcb* pcb) {
    return !pcb->dead && pcb->failure == NetErrOk;
}

NetErr err_from_errno(int error) {
    switch (error) {
    case ECONNRESET:
    case ECONNREFUSED:
    case EPIPE:
        return NetErrRst;
    case ENOTCONN:
        return NetErrClsd;
    default:
        return NetErrAbrt;
    }
}

NetTcpPcb* pcb_create(int fd) {
    auto* pcb = new NetTcpPcb{};
    pcb->id = g_stack.next_id++;
    pcb->fd = fd;
    pcb->state = NetTcpStateClosed;
    pcb->netif = NetIfUsb;
    g_stack.pcbs.emplace(pcb->id, pcb);
    return pcb;
}

void set_interest(NetTcpPcb* pcb, uint32_t mask) {
    epoll_event event{};
    event.events = mask | EPOLLONESHOT;
    event.data.u64 = pcb->id;
    const int op = pcb->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    kivo_check(epoll_ctl(g_stack.epoll_fd, op, pcb->fd, &event) == 0, "epoll_ctl failed");
    pcb->registered = true;
}

// Arms the socket for what the object wants next. With nothing wanted it stays armed for errors only,
// unless it has hung up already (it would fire again at once).
void rearm(NetTcpPcb* pcb) {
    if (!usable(pcb) || pcb->fd < 0) {
        return;
    }
    uint32_t mask = 0;
    if (pcb->listening) {
        const NetTcpPcb* listener = pcb->owner != nullptr ? pcb->owner : pcb;
        if (listener->accept_fn != nullptr && !g_stack.accept_starved) {
            mask = EPOLLIN;
        }
    } else if (pcb->state == NetTcpStateSynSent) {
        mask = EPOLLOUT;
    } else {
        if (!pcb->closing && pcb->recv_fn != nullptr && pcb->window > 0 &&
            pcb->state == NetTcpStateEstablished) {
            mask |= EPOLLIN | EPOLLRDHUP;
        }
        if (!pcb->send_queue.empty()) {
            mask |= EPOLLOUT;
        }
        if (pcb->state == NetTcpStateClosed) {
            return; // never connected: nothing to watch
        }
    }
    if (mask == 0 && pcb->hung_up) {
        return;
    }
    set_interest(pcb, mask);
}

void release(NetTcpPcb* pcb) {
    if (pcb->dead) {
        return;
    }
    if (pcb->fd >= 0) {
        if (pcb->registered) {
            (void)epoll_ctl(g_stack.epoll_fd, EPOLL_CTL_DEL, pcb->fd, nullptr);
        }
        close(pcb->fd);
        pcb->fd = -1;
    }
    if (pcb->listening) {
        {
            std::lock_guard lock(g_stack.mutex);
            g_stack.bound.erase({pcb->device_port, pcb->netif});
        }
        const auto entry = g_stack.listeners.find(pcb->device_port);
        if (entry != g_stack.listeners.end() && entry->second == pcb) {
            g_stack.listeners.erase(entry);
        }
    } else if (g_stack.accept_starved) {
        // A descriptor came free: let the listeners try again.
        g_stack.accept_starved = false;
        for (auto& [id, other] : g_stack.pcbs) {
            if (other->listening) {
                mark_dirty(other);
            }
        }
    }
    pcb->state = NetTcpStateClosed;
    pcb->dead = true;
    g_stack.pcbs.erase(pcb->id);
    g_stack.released.push_back(pcb);
    for (NetTcpPcb* socket : pcb->extra) {
        release(socket);
    }
    pcb->extra.clear();
}

void fail(NetTcpPcb* pcb, NetErr err) {
    if (pcb->failure == NetErrOk) {
        pcb->failure = err;
    }
    mark_dirty(pcb);
}

// Hands queued bytes to the host socket as far as it takes them.
void flush(NetTcpPcb* pcb) {
    while (usable(pcb) && !pcb->send_queue.empty()) {
        const ssize_t n =
            send(pcb->fd, pcb->send_queue.data(), pcb->send_queue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            pcb->send_queue.erase(pcb->send_queue.begin(), pcb->send_queue.begin() + n);
            pcb->sent_pending += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(pcb, err_from_errno(errno));
            }
            break;
        }
    }
    mark_dirty(pcb);
}

// Reads and delivers while the window is open.
void receive(NetTcpPcb* pcb) {
    while (usable(pcb) && !pcb->closing && pcb->recv_fn != nullptr && pcb->window > 0 &&
           pcb->state == NetTcpStateEstablished) {
        const size_t want = std::min<size_t>(pcb->window, host::net::kTcpMss);
        auto* p = static_cast<NetPbuf*>(std::malloc(sizeof(NetPbuf) + want));
        kivo_check(p, "out of host memory");
        const ssize_t n = recv(pcb->fd, p + 1, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            std::free(p);
            continue;
        }
        if (n < 0) {
            std::free(p);
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(pcb, err_from_errno(errno));
            }
            break;
        }
        if (n == 0) {
            std::free(p);
            pcb->state = NetTcpStateCloseWait;
            const NetErr result = pcb->recv_fn(pcb->arg, pcb, nullptr, NetErrOk);
            kivo_check(result == NetErrOk || result == NetErrAbrt,
                       "receive callback refused the end of data");
            break;
        }
        p->next = nullptr;
        p->payload = p + 1;
        p->len = static_cast<uint16_t>(n);
        p->tot_len = static_cast<uint16_t>(n);
        pcb->window -= static_cast<uint32_t>(n);
        const NetErr result = pcb->recv_fn(pcb->arg, pcb, p, NetErrOk);
        kivo_check(result == NetErrOk || result == NetErrAbrt, "receive callback refused data");
        g_stack.delivered.fetch_add(static_cast<uint64_t>(n));
    }
    mark_dirty(pcb);
}

void accept_all(NetTcpPcb* socket) {
    NetTcpPcb* listener = socket->owner != nullptr ? socket->owner : socket;
    while (usable(socket) && usable(listener) && listener->accept_fn != nullptr) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        const int fd =
            accept4(socket->fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                g_stack.accept_starved = true;
                (void)listener->accept_fn(listener->arg, nullptr, NetErrMem);
            }
            break;
        }
        if (socket->netif == NetIfWifi && !g_stack.wifi_up) {
            // The interface is down: the peer gets a reset, the application never sees it.
            const linger reset{1, 0};
            (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            close(fd);
            continue;
        }
        NetTcpPcb* pcb = pcb_create(fd);
        pcb->state = NetTcpStateEstablished;
        pcb->window = host::net::kTcpWindow;
        pcb->remote_ip.addr = ntohl(address.sin_addr.s_addr);
        pcb->remote_port = ntohs(address.sin_port);
        pcb->netif = socket->netif;
        pcb->arg = listener->arg;
        set_interest(pcb, 0);
        mark_dirty(pcb);
        const NetErr result = listener->accept_fn(listener->arg, pcb, NetErrOk);
        if (result != NetErrOk && result != NetErrAbrt && !pcb->dead) {
            net_tcp_abort(pcb);
        }
    }
    mark_dirty(socket);
}

// The last step of a close: end of sending, then drop what the peer still sends so that the host does not
// answer the close with a reset (which could overtake the bytes just sent).
void finish_close(NetTcpPcb* pcb) {
    (void)shutdown(pcb->fd, SHUT_WR);
    uint8_t scrap[512];
    while (recv(pcb->fd, scrap, sizeof(scrap), MSG_DONTWAIT) > 0) {
    }
    release(pcb);
}

void udp_rearm(NetUdpPcb* pcb) {
    if (pcb->dead || pcb->recv_fn == nullptr || pcb->device_port == 0) {
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = pcb->id;
    const int op = pcb->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    kivo_check(epoll_ctl(g_stack.epoll_fd, op, pcb->fd, &event) == 0, "epoll_ctl failed");
    pcb->registered = true;
}

// Delivers every datagram waiting on the endpoint's socket, then re-arms it.
void udp_receive(NetUdpPcb* pcb) {
    static uint8_t datagram[65536];
    while (!pcb->dead && pcb->recv_fn != nullptr) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n = recvfrom(pcb->fd, datagram, sizeof(datagram), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            if (errno == EINTR || errno == ECONNREFUSED) {
                continue; // a refusal of an earlier datagram: nothing to deliver
            }
            break;
        }
        g_stack.datagrams.fetch_add(1);
        if (pcb->netif_bound && pcb->netif == NetIfWifi && !g_stack.wifi_up) {
            continue; // nothing arrives over an interface that is down
        }
        const size_t len = std::min<size_t>(static_cast<size_t>(n), NET_UDP_MAX_PAYLOAD);
        auto* p = static_cast<NetPbuf*>(std::malloc(sizeof(NetPbuf) + len));
        kivo_check(p, "out of host memory");
        std::memcpy(p + 1, datagram, len);
        p->next = nullptr;
        p->payload = p + 1;
        p->len = static_cast<uint16_t>(len);
        p->tot_len = static_cast<uint16_t>(len);
        NetIpAddr addr;
        addr.addr = ntohl(from.sin_addr.s_addr);
        pcb->recv_fn(pcb->recv_arg, pcb, p, addr, ntohs(from.sin_port));
    }
    udp_rearm(pcb);
}

// An outgoing connection has its answer: established, or failed.
void finish_connect(NetTcpPcb* pcb) {
    int error = 0;
    socklen_t length = sizeof(error);
    (void)getsockopt(pcb->fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        fail(pcb, err_from_errno(error));
        return;
    }
    pcb->state = NetTcpStateEstablished;
    pcb->window = host::net::kTcpWindow;
    const NetTcpConnectedFn connected = pcb->connected_fn;
    pcb->connected_fn = nullptr;
    if (connected != nullptr) {
        const NetErr result = connected(pcb->arg, pcb, NetErrOk);
        if (result != NetErrOk && result != NetErrAbrt && !pcb->dead) {
            net_tcp_abort(pcb);
        }
    }
}

void handle_ready(const Ready& ready) {
    const auto found = g_stack.pcbs.find(ready.id);
    if (found == g_stack.pcbs.end()) {
        const auto udp = g_stack.udps.find(ready.id);
        if (udp != g_stack.udps.end()) {
            udp_receive(udp->second);
        }
        return;
    }
    NetTcpPcb* pcb = found->second;
    mark_dirty(pcb);
    if (!usable(pcb)) {
        return;
    }
    if (pcb->listening) {
        accept_all(pcb);
        return;
    }
    if (pcb->state == NetTcpStateSynSent) {
        finish_connect(pcb);
        return;
    }
    if (ready.events & EPOLLERR) {
        int error = 0;
        socklen_t length = sizeof(error);
        (void)getsockopt(pcb->fd, SOL_SOCKET, SO_ERROR, &error, &length);
        fail(pcb, err_from_errno(error != 0 ? error : ECONNRESET));
        return;
    }
    if (ready.events & EPOLLOUT) {
        flush(pcb);
    }
    if (ready.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) {
        receive(pcb);
    }
    if (ready.events & EPOLLHUP) {
        // Reported whatever the interest; armed for nothing it would fire again at once.
        pcb->hung_up = true;
    }
}

// Finishes every object touched in this cycle: reports failures and sent bytes, completes closes, re-arms.
// Callbacks may touch more objects; they join the list.
// Device-internal connections made in this cycle: the listener's accept callback for the accepted end,
// then the client's connected callback (or its error callback when the accept failed).
void report_internal() {
    std::vector<std::pair<uint64_t, uint64_t>> made;
    made.swap(g_stack.internal);
    for (const auto& [client_id, server_id] : made) {
        const auto client_found = g_stack.pcbs.find(client_id);
        NetTcpPcb* client = client_found != g_stack.pcbs.end() ? client_found->second : nullptr;
        const auto server_found = server_id != 0 ? g_stack.pcbs.find(server_id) : g_stack.pcbs.end();
        NetTcpPcb* server = server_found != g_stack.pcbs.end() ? server_found->second : nullptr;
        bool accepted = false;
        if (server != nullptr && usable(server)) {
            const auto entry = g_stack.listeners.find(server->device_port);
            NetTcpPcb* listener = entry != g_stack.listeners.end() ? entry->second : nullptr;
            if (listener != nullptr && usable(listener) && listener->accept_fn != nullptr) {
                server->arg = listener->arg;
                const NetErr result = listener->accept_fn(listener->arg, server, NetErrOk);
                if (result != NetErrOk && result != NetErrAbrt && !server->dead) {
                    net_tcp_abort(server);
                }
                accepted = true;
            } else {
                release(server);
            }
        }
        if (client == nullptr || !usable(client)) {
            continue;
        }
        if (!accepted) {
            fail(client, NetErrRst); // nobody listens on that port
            continue;
        }
        client->state = NetTcpStateEstablished;
        client->window = host::net::kTcpWindow;
        set_interest(client, 0);
        mark_dirty(client);
        const NetTcpConnectedFn connected = client->connected_fn;
        client->connected_fn = nullptr;
        if (connected != nullptr) {
            const NetErr result = connected(client->arg, client, NetErrOk);
            if (result != NetErrOk && result != NetErrAbrt && !client->dead) {
                net_tcp_abort(client);
            }
        }
    }
}

void finish_cycle() {
    while (!g_stack.internal.empty()) {
        report_internal();
    }
    for (size_t i = 0; i < g_stack.dirty.size(); ++i) {
        NetTcpPcb* pcb = g_stack.dirty[i];
        pcb->dirty = false;
        if (pcb->dead) {
            continue;
        }
        if (pcb->failure != NetErrOk) {
            const NetTcpErrFn err_fn = pcb->closing ? nullptr : pcb->err_fn;
            void* arg = pcb->arg;
            const NetErr failure = pcb->failure;
            release(pcb);
            if (err_fn != nullptr) {
                err_fn(arg, failure);
            }
            continue;
        }
        while (pcb->sent_pending > 0 && !pcb->closing && pcb->sent_fn != nullptr && usable(pcb)) {
            const auto len = static_cast<uint16_t>(std::min<uint32_t>(pcb->sent_pending, 0xFFFF));
            pcb->sent_pending -= len;
            (void)pcb->sent_fn(pcb->arg, pcb, len);
        }
        if (pcb->closing) {
            pcb->sent_pending = 0;
        }
        if (!usable(pcb)) {
            mark_dirty(pcb); // a callback failed or closed it: finish it on a later pass
            continue;
        }
        if (pcb->closing && pcb->send_queue.empty()) {
            finish_close(pcb);
            continue;
        }
        rearm(pcb);
    }
    g_stack.dirty.clear();
    for (NetTcpPcb* pcb : g_stack.released) {
        delete pcb;
    }
    g_stack.released.clear();
    for (NetUdpPcb* pcb : g_stack.udp_released) {
        delete pcb;
    }
    g_stack.udp_released.clear();
}

void run_cycles() {
    for (;;) {
        std::deque<Call> calls;
        std::vector<Ready> ready;
        {
            std::lock_guard lock(g_stack.mutex);
            calls.swap(g_stack.calls);
            ready.swap(g_stack.ready);
        }
        if (calls.empty() && ready.empty()) {
            return;
        }
        for (const Call& call : calls) {
            call.fn(call.context);
        }
        for (const Ready& event : ready) {
            handle_ready(event);
        }
        finish_cycle();
    }
}

void stack_task(void*) {
    for (;;) {
        uint32_t value = 0;
        (void)kern::task_notify_wait(kNotifyIndex, 0, 0xFFFFFFFFu, &value, kern::kWaitForever);
        run_cycles();
    }
}

void wake_stack(void*) {
    (void)kern::task_notify(g_stack.task, kNotifyIndex, 1, kern::NotifyAction::SetBits);
}

void poller_main() {
    epoll_event events[kPollBatch];
    for (;;) {
        const int n = epoll_wait(g_stack.epoll_fd, events, kPollBatch, -1);
        if (n < 0) {
            kivo_check(errno == EINTR, "epoll_wait failed");
            continue;
        }
        std::vector<Ready> batch;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kStopKey) {
                return;
            }
            batch.push_back({events[i].data.u64, events[i].events});
        }
        {
            std::lock_guard lock(g_stack.mutex);
            g_stack.ready.insert(g_stack.ready.end(), batch.begin(), batch.end());
        }
        // The interrupt counts as busy until the task it wakes is counted instead.
        kern::isr_run(kNetIrq, "ETH", wake_stack, nullptr);
    }
}

// The host sockets a listener on `device_port` gets: the configured listeners of that port, the port map's
// entry, or else the same port number on the loopback address as the USB network.
std::vector<host::net::Listener> endpoints_for(uint16_t device_port) {
    std::lock_guard lock(g_stack.mutex);
    std::vector<host::net::Listener> endpoints;
    for (const host::net::Listener& listener : g_stack.config.listeners) {
        if (listener.device_port == device_port) {
            endpoints.push_back(listener);
        }
    }
    const auto mapped = g_stack.config.port_map.find(device_port);
    if (mapped != g_stack.config.port_map.end()) {
        endpoints.push_back({device_port, NetIfUsb, "127.0.0.1", mapped->second});
    }
    if (endpoints.empty()) {
        endpoints.push_back({device_port, NetIfUsb, "127.0.0.1", device_port});
    }
    return endpoints;
}

bool bind_host(int fd, const host::net::Listener& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.host_port);
    if (inet_pton(AF_INET, endpoint.host_address.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

int new_tcp_socket() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int on = 1;
        (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    return fd;
}

// Connections inherit these: the host keeps about as much in flight as the device's stack would, so a full
// send buffer and a closed window show up as they do there.
void set_small_buffers(int fd) {
    const int send_buffer = host::net::kTcpSendBuffer;
    const int receive_buffer = host::net::kTcpWindow;
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Board side

namespace host::net {

void start(const StackConfig& config) {
    {
        std::lock_guard lock(g_stack.mutex);
        kivo_check(!g_stack.running, "network stack started twice");
        g_stack.running = true;
        g_stack.config = config;
        g_stack.bound.clear();
        g_stack.udp_bound.clear();
        g_stack.delivered.store(0);
        g_stack.datagrams.store(0);
        ++g_stack.generation;
    }
    g_stack.wifi_up = true;
    g_stack.wifi_ip = g_stack.wifi_netmask = g_stack.wifi_gateway = NET_IP_ADDR_ANY;
    g_stack.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    g_stack.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    kivo_check(g_stack.epoll_fd >= 0 && g_stack.stop_fd >= 0, "network stack: no host descriptors");
    epoll_event stop_event{};
    stop_event.events = EPOLLIN;
    stop_event.data.u64 = kStopKey;
    kivo_check(epoll_ctl(g_stack.epoll_fd, EPOLL_CTL_ADD, g_stack.stop_fd, &stop_event) == 0);

    g_stack.task = new kern::Task{};
    kivo_check(
        kern::task_create(g_stack.task, "tcpip_thread", kStackPriority, kStackBytes, stack_task, nullptr));
    g_stack.poller = std::thread(poller_main);
}

void stop() {
    {
        std::lock_guard lock(g_stack.mutex);
        kivo_check(g_stack.running, "network stack is not running");
        g_stack.running = false;
    }
    const uint64_t one = 1;
    (void)write(g_stack.stop_fd, &one, sizeof(one));
    g_stack.poller.join();
    std::vector<Lookup> lookups;
    {
        std::lock_guard lock(g_stack.mutex);
        lookups.swap(g_stack.lookups);
    }
    for (Lookup& lookup : lookups) {
        {
            std::lock_guard lock(lookup.resolution->mutex);
            lookup.resolution->cancelled = true;
            lookup.resolution->done_signal.notify_all();
        }
        lookup.waiter.join();
    }
    kern::task_delete(g_stack.task);
    delete g_stack.task;
    g_stack.task = nullptr;

    for (auto& [id, pcb] : g_stack.pcbs) {
        if (pcb->fd >= 0) {
            close(pcb->fd);
        }
        delete pcb;
    }
    g_stack.pcbs.clear();
    g_stack.dirty.clear();
    for (NetTcpPcb* pcb : g_stack.released) {
        delete pcb;
    }
    g_stack.released.clear();
    for (auto& [id, pcb] : g_stack.udps) {
        close(pcb->fd);
        delete pcb;
    }
    g_stack.udps.clear();
    for (NetUdpPcb* pcb : g_stack.udp_released) {
        delete pcb;
    }
    g_stack.udp_released.clear();
    close(g_stack.epoll_fd);
    close(g_stack.stop_fd);
    g_stack.epoll_fd = -1;
    g_stack.stop_fd = -1;
    g_stack.accept_starved = false;
    g_stack.listeners.clear();
    g_stack.internal.clear();
    std::lock_guard lock(g_stack.mutex);
    g_stack.calls.clear();
    g_stack.ready.clear();
    g_stack.bound.clear();
}

bool running() {
    std::lock_guard lock(g_stack.mutex);
    return g_stack.running;
}

uint16_t bound_port(uint16_t device_port, NetIf netif) {
    std::lock_guard lock(g_stack.mutex);
    const auto found = g_stack.bound.find({device_port, netif});
    return found != g_stack.bound.end() ? found->second : 0;
}

uint64_t bytes_delivered() {
    return g_stack.delivered.load();
}

uint64_t datagrams_taken() {
    return g_stack.datagrams.load();
}

uint16_t udp_bound_port(uint16_t device_port) {
    std::lock_guard lock(g_stack.mutex);
    const auto found = g_stack.udp_bound.find(device_port);
    return found != g_stack.udp_bound.end() ? found->second : 0;
}

} // namespace host::net

// ---------------------------------------------------------------------------------------------------------
// Firmware side

const char* net_ip_ntoa(NetIpAddr ip, char* buffer, size_t size) {
    kivo_check(buffer != nullptr && size > 0);
    std::snprintf(buffer, size, "%u.%u.%u.%u", (ip.addr >> 24) & 0xFFu, (ip.addr >> 16) & 0xFFu,
                  (ip.addr >> 8) & 0xFFu, ip.addr & 0xFFu);
    return buffer;
}

void net_pbuf_free(NetPbuf* p) {
    while (p != nullptr) {
        NetPbuf* next = p->next;
        std::free(p);
        p = next;
    }
}

void net_pbuf_cat(NetPbuf* head, NetPbuf* tail) {
    kivo_check(head != nullptr && tail != nullptr);
    NetPbuf* p = head;
    for (; p->next != nullptr; p = p->next) {
        p->tot_len = static_cast<uint16_t>(p->tot_len + tail->tot_len);
    }
    p->tot_len = static_cast<uint16_t>(p->tot_len + tail->tot_len);
    p->next = tail;
}

NetErr net_tcpip_callback(NetTcpipCallbackFn fn, void* context) {
    kivo_check(fn);
    kern::Task* task = nullptr;
    {
        std::lock_guard lock(g_stack.mutex);
        if (!g_stack.running) {
            return NetErrIf;
        }
        g_stack.calls.push_back({fn, context});
        task = g_stack.task;
    }
    (void)kern::task_notify(task, kNotifyIndex, 1, kern::NotifyAction::SetBits);
    return NetErrOk;
}

bool net_tcpip_in_stack_thread(void) {
    return g_stack.task != nullptr && kern::task_current() == g_stack.task;
}

NetTcpPcb* net_tcp_new(void) {
    check_stack_thread();
    const int fd = new_tcp_socket();
    if (fd < 0) {
        return nullptr;
    }
    return pcb_create(fd);
}

NetErr net_tcp_bind(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port) {
    check_stack_thread();
    kivo_check(pcb);
    (void)ip; // the host board's interfaces are its configured listeners, whatever address is named
    if (pcb->listening || pcb->state != NetTcpStateClosed || pcb->fd < 0 || !pcb->extra.empty()) {
        return NetErrVal;
    }
    const std::vector<host::net::Listener> endpoints = endpoints_for(port);
    std::vector<NetTcpPcb*> extra;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        NetTcpPcb* socket_pcb = pcb;
        if (i > 0) {
            const int fd = new_tcp_socket();
            socket_pcb = fd >= 0 ? pcb_create(fd) : nullptr;
        }
        if (socket_pcb == nullptr || !bind_host(socket_pcb->fd, endpoints[i])) {
            const NetErr err = socket_pcb != nullptr && errno == EADDRINUSE ? NetErrUse : NetErrVal;
            if (socket_pcb != nullptr && socket_pcb != pcb) {
                release(socket_pcb);
            }
            for (NetTcpPcb* other : extra) {
                release(other);
            }
            return err;
        }
        socket_pcb->device_port = port;
        socket_pcb->netif = endpoints[i].netif;
        if (socket_pcb != pcb) {
            socket_pcb->owner = pcb;
            extra.push_back(socket_pcb);
        }
    }
    pcb->extra = std::move(extra);
    pcb->device_port = port;
    return NetErrOk;
}

NetTcpPcb* net_tcp_listen_with_backlog(NetTcpPcb* pcb, uint8_t backlog) {
    check_stack_thread();
    kivo_check(pcb);
    if (pcb->listening || pcb->fd < 0) {
        return nullptr;
    }
    std::vector<NetTcpPcb*> sockets{pcb};
    sockets.insert(sockets.end(), pcb->extra.begin(), pcb->extra.end());
    for (NetTcpPcb* socket_pcb : sockets) {
        set_small_buffers(socket_pcb->fd);
        if (listen(socket_pcb->fd, backlog) != 0) {
            return nullptr;
        }
    }
    for (NetTcpPcb* socket_pcb : sockets) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        (void)getsockname(socket_pcb->fd, reinterpret_cast<sockaddr*>(&address), &length);
        {
            std::lock_guard lock(g_stack.mutex);
            g_stack.bound[{socket_pcb->device_port, socket_pcb->netif}] = ntohs(address.sin_port);
        }
        socket_pcb->listening = true;
        socket_pcb->state = NetTcpStateListen;
        set_interest(socket_pcb, 0);
        mark_dirty(socket_pcb);
    }
    g_stack.listeners[pcb->device_port] = pcb;
    return pcb;
}

void net_tcp_arg(NetTcpPcb* pcb, void* arg) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->arg = arg;
}

void net_tcp_accept(NetTcpPcb* pcb, NetTcpAcceptFn accept) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->accept_fn = accept;
    mark_dirty(pcb);
    for (NetTcpPcb* socket_pcb : pcb->extra) {
        mark_dirty(socket_pcb);
    }
}

void net_tcp_recv(NetTcpPcb* pcb, NetTcpRecvFn recv_fn) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->recv_fn = recv_fn;
    mark_dirty(pcb);
}

void net_tcp_sent(NetTcpPcb* pcb, NetTcpSentFn sent) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->sent_fn = sent;
}

void net_tcp_err(NetTcpPcb* pcb, NetTcpErrFn err) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->err_fn = err;
}

void net_tcp_recved(NetTcpPcb* pcb, uint16_t len) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->window = std::min<uint32_t>(pcb->window + len, host::net::kTcpWindow);
    mark_dirty(pcb);
}

uint16_t net_tcp_sndbuf(NetTcpPcb* pcb) {
    check_stack_thread();
    kivo_check(pcb);
    return static_cast<uint16_t>(host::net::kTcpSendBuffer - pcb->send_queue.size());
}

NetErr net_tcp_write(NetTcpPcb* pcb, const void* data, uint16_t len, uint8_t apiflags) {
    check_stack_thread();
    kivo_check(pcb);
    kivo_check(data != nullptr || len == 0);
    (void)apiflags; // always copied; the host sends as soon as the socket takes it
    if (!usable(pcb) || pcb->closing ||
        (pcb->state != NetTcpStateEstablished && pcb->state != NetTcpStateCloseWait)) {
        return NetErrConn;
    }
    if (len > net_tcp_sndbuf(pcb)) {
        return NetErrMem;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    pcb->send_queue.insert(pcb->send_queue.end(), bytes, bytes + len);
    mark_dirty(pcb);
    return NetErrOk;
}

NetErr net_tcp_output(NetTcpPcb* pcb) {
    check_stack_thread();
    kivo_check(pcb);
    if (!usable(pcb)) {
        return NetErrConn;
    }
    flush(pcb);
    return NetErrOk;
}

NetErr net_tcp_close(NetTcpPcb* pcb) {
    check_stack_thread();
    kivo_check(pcb);
    kivo_check(!pcb->dead && !pcb->closing, "connection closed twice");
    pcb->arg = nullptr;
    pcb->accept_fn = nullptr;
    pcb->recv_fn = nullptr;
    pcb->sent_fn = nullptr;
    pcb->err_fn = nullptr;
    if (pcb->listening || pcb->state == NetTcpStateClosed || pcb->failure != NetErrOk) {
        release(pcb);
        return NetErrOk;
    }
    pcb->closing = true;
    flush(pcb);
    return NetErrOk;
}

void net_tcp_abort(NetTcpPcb* pcb) {
    check_stack_thread();
    kivo_check(pcb);
    kivo_check(!pcb->dead, "connection aborted after its release");
    const NetTcpErrFn err_fn = pcb->closing ? nullptr : pcb->err_fn;
    void* arg = pcb->arg;
    if (pcb->fd >= 0 && !pcb->listening) {
        const linger reset{1, 0}; // close with a reset
        (void)setsockopt(pcb->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    }
    release(pcb);
    if (err_fn != nullptr) {
        err_fn(arg, NetErrAbrt);
    }
}

NetTcpState net_tcp_state(const NetTcpPcb* pcb) {
    kivo_check(pcb);
    return pcb->dead ? NetTcpStateClosed : pcb->state;
}

NetIpAddr net_tcp_remote_ip(const NetTcpPcb* pcb) {
    kivo_check(pcb);
    return pcb->remote_ip;
}

uint16_t net_tcp_remote_port(const NetTcpPcb* pcb) {
    kivo_check(pcb);
    return pcb->remote_port;
}

namespace {

bool wifi_routes() {
    return g_stack.wifi_up && g_stack.wifi_ip.addr != 0;
}

// A connection over the Wi-Fi interface: a host connection to the address itself.
NetErr connect_outside(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port, NetTcpConnectedFn connected) {
    if (!wifi_routes()) {
        return NetErrRte;
    }
    set_small_buffers(pcb->fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ip.addr);
    int result;
    do {
        result = connect(pcb->fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINPROGRESS) {
        return errno == ENETUNREACH || errno == EHOSTUNREACH ? NetErrRte : NetErrVal;
    }
    pcb->netif = NetIfWifi;
    pcb->remote_ip = ip;
    pcb->remote_port = port;
    pcb->connected_fn = connected;
    pcb->state = NetTcpStateSynSent; // the answer comes as writability, also when the connect completed
    mark_dirty(pcb);
    return NetErrOk;
}

} // namespace

NetErr net_tcp_connect(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port, NetTcpConnectedFn connected) {
    check_stack_thread();
    kivo_check(pcb && connected);
    if (pcb->listening || pcb->state != NetTcpStateClosed || pcb->fd < 0 || pcb->connected_fn != nullptr ||
        !pcb->extra.empty()) {
        return NetErrVal;
    }
    if (ip.addr != net_ip4(127, 0, 0, 1).addr) {
        return connect_outside(pcb, ip, port, connected);
    }
    // A socket pair stands for the loopback interface: both ends live in this process, so no host process
    // can reach (or pose as) either of them.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        return NetErrMem;
    }
    set_small_buffers(ends[0]);
    set_small_buffers(ends[1]);
    close(pcb->fd);
    pcb->fd = ends[0];
    pcb->netif = NetIfLoopback;
    pcb->remote_ip = ip;
    pcb->remote_port = port;
    pcb->connected_fn = connected;

    uint64_t server_id = 0;
    if (g_stack.listeners.count(port) != 0) {
        NetTcpPcb* server = pcb_create(ends[1]);
        server->state = NetTcpStateEstablished;
        server->window = host::net::kTcpWindow;
        server->netif = NetIfLoopback;
        server->device_port = port;
        server->remote_ip = ip;
        server->remote_port = g_stack.next_internal_port;
        g_stack.next_internal_port =
            g_stack.next_internal_port == 65535 ? 49152 : g_stack.next_internal_port + 1;
        set_interest(server, 0);
        mark_dirty(server);
        server_id = server->id;
    } else {
        close(ends[1]);
    }
    g_stack.internal.emplace_back(pcb->id, server_id);
    mark_dirty(pcb);
    return NetErrOk;
}

NetIf net_tcp_netif(const NetTcpPcb* pcb) {
    kivo_check(pcb);
    return pcb->netif;
}

// ---------------------------------------------------------------------------------------------------------
// UDP

namespace {

bool is_loopback(NetIpAddr ip) {
    return (ip.addr >> 24) == 127;
}

bool is_multicast(NetIpAddr ip) {
    return (ip.addr >> 28) == 0xE;
}

} // namespace

NetUdpPcb* net_udp_new(void) {
    check_stack_thread();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    auto* pcb = new NetUdpPcb{};
    pcb->id = g_stack.next_id++;
    pcb->fd = fd;
    pcb->netif = NetIfUsb;
    g_stack.udps.emplace(pcb->id, pcb);
    return pcb;
}

void net_udp_remove(NetUdpPcb* pcb) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead, "UDP endpoint removed twice");
    if (pcb->registered) {
        (void)epoll_ctl(g_stack.epoll_fd, EPOLL_CTL_DEL, pcb->fd, nullptr);
    }
    close(pcb->fd);
    pcb->fd = -1;
    pcb->dead = true;
    if (pcb->device_port != 0) {
        std::lock_guard lock(g_stack.mutex);
        g_stack.udp_bound.erase(pcb->device_port);
    }
    g_stack.udps.erase(pcb->id);
    g_stack.udp_released.push_back(pcb);
}

void net_udp_bind_netif(NetUdpPcb* pcb, NetIf netif) {
    check_stack_thread();
    kivo_check(pcb);
    pcb->netif = netif;
    pcb->netif_bound = true;
}

NetErr net_udp_bind(NetUdpPcb* pcb, NetIpAddr ip, uint16_t port) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead);
    (void)ip; // as for listeners, the host address follows the interface, whatever the firmware names
    if (pcb->device_port != 0) {
        return NetErrVal;
    }
    uint16_t host_port = port;
    {
        std::lock_guard lock(g_stack.mutex);
        const auto mapped = g_stack.config.udp_port_map.find(port);
        if (mapped != g_stack.config.udp_port_map.end()) {
            host_port = mapped->second;
        }
    }
    // Wi-Fi and unbound endpoints reach the host's networks; the others stay on the host's loopback device,
    // where they also take its broadcasts and group datagrams (or, where the host refuses to tie a socket to
    // a device, on its loopback address alone).
    const bool outside = !pcb->netif_bound || pcb->netif == NetIfWifi;
    bool on_device = false;
    if (!outside) {
        static const char kLoopbackDevice[] = "lo";
        on_device =
            setsockopt(pcb->fd, SOL_SOCKET, SO_BINDTODEVICE, kLoopbackDevice, sizeof(kLoopbackDevice)) == 0;
        const in_addr loopback{htonl(INADDR_LOOPBACK)};
        (void)setsockopt(pcb->fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof(loopback));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(host_port);
    address.sin_addr.s_addr = htonl(outside || on_device ? INADDR_ANY : INADDR_LOOPBACK);
    if (bind(pcb->fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return errno == EADDRINUSE ? NetErrUse : NetErrVal;
    }
    socklen_t length = sizeof(address);
    (void)getsockname(pcb->fd, reinterpret_cast<sockaddr*>(&address), &length);
    host_port = ntohs(address.sin_port);
    pcb->device_port = port != 0 ? port : host_port;
    {
        std::lock_guard lock(g_stack.mutex);
        g_stack.udp_bound[pcb->device_port] = host_port;
    }
    udp_rearm(pcb);
    return NetErrOk;
}

uint16_t net_udp_local_port(const NetUdpPcb* pcb) {
    kivo_check(pcb);
    return pcb->device_port;
}

void net_udp_recv(NetUdpPcb* pcb, NetUdpRecvFn recv_fn, void* arg) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead);
    pcb->recv_fn = recv_fn;
    pcb->recv_arg = arg;
    udp_rearm(pcb);
}

NetErr net_udp_sendto(NetUdpPcb* pcb, const void* data, uint16_t len, NetIpAddr ip, uint16_t port) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead);
    kivo_check(data != nullptr || len == 0);
    if (len > NET_UDP_MAX_PAYLOAD || port == 0) {
        return NetErrVal;
    }
    const bool over_wifi = pcb->netif_bound ? pcb->netif == NetIfWifi : !is_loopback(ip);
    if (over_wifi && !wifi_routes()) {
        return NetErrRte;
    }
    if (pcb->device_port == 0 && net_udp_bind(pcb, NET_IP_ADDR_ANY, 0) != NetErrOk) {
        return NetErrMem;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ip.addr);
    for (;;) {
        if (sendto(pcb->fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&address), sizeof(address)) >= 0) {
            return NetErrOk;
        }
        switch (errno) {
        case EINTR:
        case ECONNREFUSED: // a refusal of an earlier datagram
            continue;
        case EAGAIN:
        case ENOBUFS:
            return NetErrMem;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EADDRNOTAVAIL:
        case EINVAL:
            return NetErrRte;
        default:
            return NetErrVal; // a broadcast without permission among them
        }
    }
}

NetErr net_udp_set_broadcast(NetUdpPcb* pcb, bool enable) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead);
    const int on = enable ? 1 : 0;
    return setsockopt(pcb->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 ? NetErrOk : NetErrVal;
}

namespace {

NetErr udp_membership(NetUdpPcb* pcb, NetIpAddr group, int option) {
    check_stack_thread();
    kivo_check(pcb && !pcb->dead);
    if (!is_multicast(group)) {
        return NetErrVal;
    }
    if (pcb->netif == NetIfWifi && pcb->netif_bound && !g_stack.wifi_up) {
        return NetErrIf;
    }
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group.addr);
    request.imr_interface.s_addr =
        htonl(pcb->netif_bound && pcb->netif != NetIfWifi ? INADDR_LOOPBACK : INADDR_ANY);
    return setsockopt(pcb->fd, IPPROTO_IP, option, &request, sizeof(request)) == 0 ? NetErrOk : NetErrVal;
}

} // namespace

NetErr net_udp_join_group(NetUdpPcb* pcb, NetIpAddr group) {
    return udp_membership(pcb, group, IP_ADD_MEMBERSHIP);
}

NetErr net_udp_leave_group(NetUdpPcb* pcb, NetIpAddr group) {
    return udp_membership(pcb, group, IP_DROP_MEMBERSHIP);
}

// ---------------------------------------------------------------------------------------------------------
// Interfaces

NetErr net_netif_set_up(NetIf netif, NetIpAddr ip, NetIpAddr netmask, NetIpAddr gateway) {
    check_stack_thread();
    if (netif != NetIfWifi) {
        return NetErrArg;
    }
    g_stack.wifi_up = true;
    g_stack.wifi_ip = ip;
    g_stack.wifi_netmask = netmask;
    g_stack.wifi_gateway = gateway;
    return NetErrOk;
}

NetErr net_netif_set_down(NetIf netif) {
    check_stack_thread();
    if (netif != NetIfWifi) {
        return NetErrArg;
    }
    g_stack.wifi_up = false;
    g_stack.wifi_ip = g_stack.wifi_netmask = g_stack.wifi_gateway = NET_IP_ADDR_ANY;
    // Its connections end; the applications learn it at the end of this cycle.
    for (auto& [id, pcb] : g_stack.pcbs) {
        if (pcb->netif == NetIfWifi && !pcb->listening && !pcb->dead) {
            const linger reset{1, 0};
            (void)setsockopt(pcb->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            fail(pcb, NetErrAbrt);
        }
    }
    return NetErrOk;
}

bool net_netif_is_up(NetIf netif) {
    check_stack_thread();
    return netif != NetIfWifi || g_stack.wifi_up;
}

NetIpAddr net_netif_ip(NetIf netif) {
    check_stack_thread();
    switch (netif) {
    case NetIfLoopback:
        return net_ip4(127, 0, 0, 1);
    case NetIfWifi:
        return g_stack.wifi_ip;
    default:
        return NET_IP_ADDR_ANY;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Name lookup
//
// The host resolver blocks, so each lookup runs it in a host thread of its own. A second host thread waits
// for that answer, at most NET_DNS_TIMEOUT_MS of host time, counted busy meanwhile so that the virtual clock
// stands still while the host resolves; it then hands the answer to the stack's thread as a readiness report
// does. A resolver that never answers is left behind: it touches nothing but its own record.

namespace {

struct Answer {
    std::string name;
    bool found;
    NetIpAddr ip;
    NetDnsFoundFn fn;
    void* arg;
};

void deliver_answer(void* context) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(context));
    answer->fn(answer->name.c_str(), answer->found ? &answer->ip : nullptr, answer->arg);
}

void resolve(const std::shared_ptr<Resolution>& resolution, const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const bool ok = getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0 && result != nullptr;
    NetIpAddr ip{0};
    if (ok) {
        ip.addr = ntohl(reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    }
    if (result != nullptr) {
        freeaddrinfo(result);
    }
    std::lock_guard lock(resolution->mutex);
    resolution->done = true;
    resolution->found = ok;
    resolution->ip = ip;
    resolution->done_signal.notify_all();
}

// Counted busy from the moment the lookup was asked for (net_dns_gethostbyname counts it), so the clock
// cannot jump before this thread has even started.
void await_answer(std::shared_ptr<Resolution> resolution, std::unique_ptr<Answer> answer,
                  uint64_t generation) {
    {
        std::unique_lock lock(resolution->mutex);
        (void)resolution->done_signal.wait_for(lock, std::chrono::milliseconds(NET_DNS_TIMEOUT_MS),
                                               [&] { return resolution->done || resolution->cancelled; });
        answer->found = resolution->done && resolution->found;
        answer->ip = resolution->ip;
    }
    {
        std::lock_guard lock(g_stack.mutex);
        if (!g_stack.running || g_stack.generation != generation) {
            kern::host_busy_end();
            return; // the stack has stopped: nobody waits for the answer
        }
        g_stack.calls.push_back({deliver_answer, answer.release()});
    }
    kern::isr_run(kNetIrq, "ETH", wake_stack, nullptr);
    kern::host_busy_end();
    std::lock_guard lock(resolution->mutex);
    resolution->waiter_finished = true;
}

} // namespace

NetErr net_dns_gethostbyname(const char* name, NetIpAddr* addr, NetDnsFoundFn found, void* arg) {
    check_stack_thread();
    kivo_check(addr && found);
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > NET_DNS_MAX_NAME) {
        return NetErrArg;
    }
    in_addr literal{};
    if (inet_pton(AF_INET, name, &literal) == 1) {
        addr->addr = ntohl(literal.s_addr);
        return NetErrOk;
    }
    auto resolution = std::make_shared<Resolution>();
    auto answer = std::make_unique<Answer>(Answer{name, false, {0}, found, arg});
    std::lock_guard lock(g_stack.mutex);
    if (!g_stack.running) {
        return NetErrIf;
    }
    // Finished lookups leave the list here.
    std::erase_if(g_stack.lookups, [](Lookup& lookup) {
        std::lock_guard resolution_lock(lookup.resolution->mutex);
        if (!lookup.resolution->waiter_finished) {
            return false;
        }
        lookup.waiter.join();
        return true;
    });
    std::thread(resolve, resolution, std::string(name)).detach();
    kern::host_busy_begin(); // ended by the waiting thread
    g_stack.lookups.push_back(
        {std::thread(await_answer, resolution, std::move(answer), g_stack.generation), resolution});
    return NetErrInProgress;
}

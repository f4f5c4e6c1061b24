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

#include "net_tcp.h"

#include <host/net_stack.h>

#include "core/check.h"

#include <kern/kern.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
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

struct Stack {
    // Shared between the task, the poller and callers; guarded by `mutex`.
    std::mutex mutex;
    bool running = false;
    std::deque<Call> calls;
    std::vector<Ready> ready;
    std::map<uint16_t, uint16_t> bound; // device port -> host port of live listeners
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
        if (pcb->accept_fn != nullptr && !g_stack.accept_starved) {
            mask = EPOLLIN;
        }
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
        std::lock_guard lock(g_stack.mutex);
        g_stack.bound.erase(pcb->device_port);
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
    }
    mark_dirty(pcb);
}

void accept_all(NetTcpPcb* listener) {
    while (usable(listener) && listener->accept_fn != nullptr) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        const int fd = accept4(listener->fd, reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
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
        NetTcpPcb* pcb = pcb_create(fd);
        pcb->state = NetTcpStateEstablished;
        pcb->window = host::net::kTcpWindow;
        pcb->remote_ip.addr = ntohl(address.sin_addr.s_addr);
        pcb->remote_port = ntohs(address.sin_port);
        pcb->arg = listener->arg;
        set_interest(pcb, 0);
        mark_dirty(pcb);
        const NetErr result = listener->accept_fn(listener->arg, pcb, NetErrOk);
        if (result != NetErrOk && result != NetErrAbrt && !pcb->dead) {
            net_tcp_abort(pcb);
        }
    }
    mark_dirty(listener);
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

void handle_ready(const Ready& ready) {
    const auto found = g_stack.pcbs.find(ready.id);
    if (found == g_stack.pcbs.end()) {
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
void finish_cycle() {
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

uint16_t host_port_for(uint16_t device_port) {
    std::lock_guard lock(g_stack.mutex);
    const auto mapped = g_stack.config.port_map.find(device_port);
    return mapped != g_stack.config.port_map.end() ? mapped->second : device_port;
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
    }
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
    close(g_stack.epoll_fd);
    close(g_stack.stop_fd);
    g_stack.epoll_fd = -1;
    g_stack.stop_fd = -1;
    g_stack.accept_starved = false;
    std::lock_guard lock(g_stack.mutex);
    g_stack.calls.clear();
    g_stack.ready.clear();
    g_stack.bound.clear();
}

bool running() {
    std::lock_guard lock(g_stack.mutex);
    return g_stack.running;
}

uint16_t bound_port(uint16_t device_port) {
    std::lock_guard lock(g_stack.mutex);
    const auto found = g_stack.bound.find(device_port);
    return found != g_stack.bound.end() ? found->second : 0;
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
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    return pcb_create(fd);
}

NetErr net_tcp_bind(NetTcpPcb* pcb, NetIpAddr ip, uint16_t port) {
    check_stack_thread();
    kivo_check(pcb);
    (void)ip; // the host board has one interface: the loopback address
    if (pcb->listening || pcb->state != NetTcpStateClosed || pcb->fd < 0) {
        return NetErrVal;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(host_port_for(port));
    if (bind(pcb->fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return errno == EADDRINUSE ? NetErrUse : NetErrVal;
    }
    pcb->device_port = port;
    return NetErrOk;
}

NetTcpPcb* net_tcp_listen_with_backlog(NetTcpPcb* pcb, uint8_t backlog) {
    check_stack_thread();
    kivo_check(pcb);
    // Connections inherit these: the host keeps about as much in flight as the device's stack would, so a
    // full send buffer and a closed window show up as they do there.
    const int send_buffer = host::net::kTcpSendBuffer;
    const int receive_buffer = host::net::kTcpWindow;
    (void)setsockopt(pcb->fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
    (void)setsockopt(pcb->fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    if (pcb->listening || pcb->fd < 0 || listen(pcb->fd, backlog) != 0) {
        return nullptr;
    }
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    (void)getsockname(pcb->fd, reinterpret_cast<sockaddr*>(&address), &length);
    {
        std::lock_guard lock(g_stack.mutex);
        g_stack.bound[pcb->device_port] = ntohs(address.sin_port);
    }
    pcb->listening = true;
    pcb->state = NetTcpStateListen;
    set_interest(pcb, 0);
    mark_dirty(pcb);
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

// SPDX-License-Identifier: Apache-2.0
// The connection manager: connections over the network stack's raw TCP interface, the hand-over between
// the stack's thread and the manager's thread, timers, wake-ups, output and logging.
//
// Two threads meet here. The stack's callbacks (accept, receive, sent, error, connected) run on its
// thread; they only queue what happened on the connection's shared fields and put the connection on the
// manager's event list, waking the manager through its event flag when the list was empty. The manager's
// thread waits on that flag inside mg_mgr_poll (idle time for the kernel's clock), runs every handler, and
// at the end of the poll puts each connection that has output, a window to reopen, spent buffers or a
// close for the stack on the stack's work list; one hand-over (net_tcpip_callback) then serves them all.
//
// Output is double-buffered without copying: when the stack has written everything it was given, the
// manager swaps its send buffer with the connection's transfer buffer and hands that over. The receive
// window reopens only as the application consumes c->recv; while the HTTP or WebSocket code waits for a
// whole message it reopens at once, up to MG_MAX_RECV_SIZE per connection and MG_RECV_BUDGET in all.

#include "mg_i.h"

#include "net/net_thread.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kWakeBit = 1u << 0;
constexpr uint8_t kListenBacklog = 64;
constexpr size_t kMaxDueTimers = 16; // timers run per poll; more due ones run in the next poll at once
// Accepted connections at once, by NetIf.
constexpr uint8_t kMaxConns[MG_NETIF_COUNT] = {MG_MAX_CONNS_LOOPBACK, MG_MAX_CONNS_USB, MG_MAX_CONNS_WIFI};
static_assert(NetIfLoopback == 0 && NetIfUsb == 1 && NetIfWifi == 2, "kMaxConns is indexed by NetIf");

// Bits of mg_conn_impl::pending (MgPending): what the stack reported since the manager last looked.
enum : uint8_t {
    PendingAccepted = 1 << 0,
    PendingConnected = 1 << 1,
    PendingEof = 1 << 2,
    PendingFailure = 1 << 3,
    PendingTxDone = 1 << 4,
    PendingStackDone = 1 << 5,
};

struct MgWakeup {
    MgWakeup* next;
    unsigned long conn_id;
    size_t len;
    // the bytes follow
};

} // namespace

struct mg_mgr_impl {
    struct mg_mgr* mgr;
    KivoMutex* lock;
    KivoEventFlag* flag;

    // Shared (lock)
    mg_conn_impl* events_head;
    mg_conn_impl* events_tail;
    mg_conn_impl* work_head;
    mg_conn_impl* work_tail;
    bool handover_pending; // a hand-over to the stack is queued and has not taken the work list yet
    MgWakeup* wake_head;
    MgWakeup* wake_tail;
    bool wakeup_enabled;
    uint8_t accepted[MG_NETIF_COUNT]; // accepted connections per interface (mg_conn_impl::counted)

    // Manager
    mg_conn_impl* flush_head; // connections to put on the work list at the end of the poll
    uint64_t next_deadline;   // earliest time-out of a connection (UINT64_MAX: none)
};

namespace {

void lock(mg_mgr_impl* m) {
    kivo_check(kivo_mutex_acquire(m->lock, KivoWaitForever) == KivoStatusOk);
}

void unlock(mg_mgr_impl* m) {
    kivo_check(kivo_mutex_release(m->lock) == KivoStatusOk);
}

// Under the lock. True when the list was empty (the manager must be woken).
bool post_event_locked(mg_conn_impl* ci) {
    mg_mgr_impl* m = ci->mgr;
    if (ci->on_events) {
        return false;
    }
    ci->on_events = true;
    ci->events_next = nullptr;
    const bool was_empty = m->events_head == nullptr;
    if (was_empty) {
        m->events_head = ci;
    } else {
        m->events_tail->events_next = ci;
    }
    m->events_tail = ci;
    return was_empty;
}

void notify(mg_mgr_impl* m) {
    (void)kivo_event_flag_set(m->flag, kWakeBit);
}

// Under the lock. True when a hand-over must be queued.
bool post_work_locked(mg_conn_impl* ci) {
    mg_mgr_impl* m = ci->mgr;
    if (!ci->on_work) {
        ci->on_work = true;
        ci->work_next = nullptr;
        if (m->work_head == nullptr) {
            m->work_head = ci;
        } else {
            m->work_tail->work_next = ci;
        }
        m->work_tail = ci;
    }
    if (m->handover_pending) {
        return false;
    }
    m->handover_pending = true;
    return true;
}

void stack_work(void* context);

void hand_over(mg_mgr_impl* m) {
    if (net_tcpip_callback(stack_work, m) != NetErrOk) {
        // The stack is gone: nothing will be sent any more. mg_mgr_free cleans up.
        lock(m);
        m->handover_pending = false;
        unlock(m);
    }
}

void append_chain(NetPbuf** head, NetPbuf** tail, NetPbuf* p) {
    if (p == nullptr) {
        return;
    }
    if (*head == nullptr) {
        *head = p;
    } else {
        (*tail)->next = p;
    }
    NetPbuf* last = p;
    while (last->next != nullptr) {
        last = last->next;
    }
    *tail = last;
}

// ---------------------------------------------------------------------------------------------------------
// Stack's thread

void stack_set_callbacks(NetTcpPcb* pcb, mg_conn_impl* ci);

void stack_report(mg_conn_impl* ci, uint8_t bits, NetErr failure = NetErrOk) {
    mg_mgr_impl* m = ci->mgr;
    lock(m);
    ci->pending |= bits;
    if (failure != NetErrOk && ci->failure == NetErrOk) {
        ci->failure = failure;
    }
    const bool wake = post_event_locked(ci);
    unlock(m);
    if (wake) {
        notify(m);
    }
}

// Writes as much of the transfer buffer as the stack takes now.
void stack_write(mg_conn_impl* ci) {
    if (!ci->tx_active || ci->pcb == nullptr) {
        return;
    }
    bool wrote = false;
    while (ci->tx_off < ci->tx.len) {
        const uint16_t room = net_tcp_sndbuf(ci->pcb);
        if (room == 0) {
            break;
        }
        const size_t left = ci->tx.len - ci->tx_off;
        const auto n = static_cast<uint16_t>(left < room ? left : room);
        const uint8_t flags =
            static_cast<uint8_t>(NET_TCP_WRITE_FLAG_COPY | (n < left ? NET_TCP_WRITE_FLAG_MORE : 0u));
        if (net_tcp_write(ci->pcb, ci->tx.buf + ci->tx_off, n, flags) != NetErrOk) {
            break; // the connection is failing: its error callback follows
        }
        ci->tx_off += n;
        wrote = true;
    }
    if (wrote) {
        (void)net_tcp_output(ci->pcb);
    }
    const bool done = ci->tx_off == ci->tx.len;
    if (!wrote && !done) {
        return;
    }
    const size_t written = done ? ci->tx.len : 0;
    if (done) {
        ci->tx_active = false;
        ci->tx_off = 0;
        ci->tx.len = 0;
    }
    // Bytes taken are the peer's progress: the manager's idle time-out goes by it.
    const uint64_t now = wrote ? mg_millis() : 0;
    mg_mgr_impl* m = ci->mgr;
    lock(m);
    if (wrote) {
        ci->tx_progress = now;
    }
    bool wake = false;
    if (done) {
        ci->tx_busy = false;
        ci->tx_written += written;
        // The manager learns of it at its next look unless it waits for exactly this (more output, a
        // drain, a file, held input): saves a wake-up per reply.
        if (ci->tx_notify) {
            ci->tx_notify = false;
            ci->pending |= PendingTxDone;
            wake = post_event_locked(ci);
        }
    }
    unlock(m);
    if (wake) {
        notify(m);
    }
}

NetErr on_recv(void* arg, NetTcpPcb*, NetPbuf* p, NetErr) {
    auto* ci = static_cast<mg_conn_impl*>(arg);
    mg_mgr_impl* m = ci->mgr;
    lock(m);
    if (p == nullptr) {
        ci->pending |= PendingEof;
    } else {
        ci->rx_bytes += p->tot_len;
        append_chain(&ci->rx_head, &ci->rx_tail, p);
    }
    const bool wake = post_event_locked(ci);
    unlock(m);
    if (wake) {
        notify(m);
    }
    return NetErrOk;
}

NetErr on_sent(void* arg, NetTcpPcb*, uint16_t) {
    stack_write(static_cast<mg_conn_impl*>(arg));
    return NetErrOk;
}

void on_err(void* arg, NetErr err) {
    auto* ci = static_cast<mg_conn_impl*>(arg);
    ci->pcb = nullptr; // released by the stack already
    ci->tx_active = false;
    stack_report(ci, PendingFailure, err != NetErrOk ? err : static_cast<NetErr>(NetErrAbrt));
}

NetErr on_connected(void* arg, NetTcpPcb* pcb, NetErr err) {
    auto* ci = static_cast<mg_conn_impl*>(arg);
    if (err != NetErrOk) {
        return NetErrOk; // the error callback reports it
    }
    ci->netif = static_cast<uint8_t>(net_tcp_netif(pcb));
    ci->loc.ip = 0x7F000001u;
    stack_report(ci, PendingConnected);
    return NetErrOk;
}

NetErr on_accept(void* arg, NetTcpPcb* pcb, NetErr err) {
    auto* listener = static_cast<mg_conn_impl*>(arg);
    if (err != NetErrOk || pcb == nullptr) {
        return NetErrVal;
    }
    // Refused here, before it costs anything: the interface's room is full.
    mg_mgr_impl* m = listener->mgr;
    const auto netif = static_cast<uint8_t>(net_tcp_netif(pcb));
    kivo_check(netif < MG_NETIF_COUNT);
    lock(m);
    const bool room = m->accepted[netif] < kMaxConns[netif];
    if (room) {
        ++m->accepted[netif];
    }
    unlock(m);
    if (!room) {
        MG_DEBUG("interface %u: connection limit, refused", static_cast<unsigned>(netif));
        net_tcp_abort(pcb);
        return NetErrAbrt;
    }
    auto* ci = static_cast<mg_conn_impl*>(kivo_malloc(sizeof(mg_conn_impl)));
    ci->mgr = m;
    ci->counted = true;
    ci->pcb = pcb;
    ci->listener_id = listener->listener_id;
    ci->netif = netif;
    ci->loc = listener->loc;
    ci->rem.ip = net_tcp_remote_ip(pcb).addr;
    ci->rem.port = net_tcp_remote_port(pcb);
    stack_set_callbacks(pcb, ci);
    stack_report(ci, PendingAccepted);
    return NetErrOk;
}

void stack_set_callbacks(NetTcpPcb* pcb, mg_conn_impl* ci) {
    net_tcp_arg(pcb, ci);
    net_tcp_recv(pcb, on_recv);
    net_tcp_sent(pcb, on_sent);
    net_tcp_err(pcb, on_err);
}

void stack_close(mg_conn_impl* ci, bool reset) {
    NetTcpPcb* pcb = ci->pcb;
    ci->pcb = nullptr;
    ci->tx_active = false;
    if (pcb == nullptr) {
        return;
    }
    net_tcp_arg(pcb, nullptr);
    if (net_tcp_state(pcb) == NetTcpStateListen) {
        net_tcp_accept(pcb, nullptr);
    } else {
        net_tcp_recv(pcb, nullptr);
        net_tcp_sent(pcb, nullptr);
        net_tcp_err(pcb, nullptr);
    }
    if (reset || net_tcp_close(pcb) != NetErrOk) {
        net_tcp_abort(pcb);
    }
}

void stack_connect(mg_conn_impl* ci) {
    NetTcpPcb* pcb = net_tcp_new();
    if (pcb == nullptr) {
        stack_report(ci, PendingFailure, NetErrMem);
        return;
    }
    stack_set_callbacks(pcb, ci);
    NetIpAddr ip;
    ip.addr = ci->connect_ip;
    const NetErr err = net_tcp_connect(pcb, ip, ci->connect_port, on_connected);
    if (err != NetErrOk) {
        ci->pcb = pcb;
        stack_close(ci, false);
        stack_report(ci, PendingFailure, err);
        return;
    }
    ci->pcb = pcb;
}

// One hand-over: serves every connection on the work list.
void stack_work(void* context) {
    auto* m = static_cast<mg_mgr_impl*>(context);
    lock(m);
    mg_conn_impl* list = m->work_head;
    m->work_head = nullptr;
    m->work_tail = nullptr;
    m->handover_pending = false;
    unlock(m);

    while (list != nullptr) {
        mg_conn_impl* ci = list;
        lock(m);
        list = ci->work_next;
        ci->on_work = false;
        const bool release = ci->release_req;
        const bool reset = ci->abort_req;
        const bool connect = ci->connect_req;
        ci->connect_req = false;
        const uint32_t owed = ci->recved_owed;
        ci->recved_owed = 0;
        NetPbuf* spent = ci->rx_spent;
        NetPbuf* spent_tail = ci->rx_spent_tail;
        ci->rx_spent = nullptr;
        ci->rx_spent_tail = nullptr;
        const bool tx_busy = ci->tx_busy;
        if (release) {
            // Nothing the stack still holds for the manager matters any more.
            append_chain(&spent, &spent_tail, ci->rx_head);
            ci->rx_head = nullptr;
            ci->rx_tail = nullptr;
            ci->rx_bytes = 0;
        }
        unlock(m);
        net_pbuf_free(spent);

        if (release) {
            if (!ci->stack_released) {
                ci->stack_released = true;
                stack_close(ci, reset);
            }
            stack_report(ci, PendingStackDone);
            continue; // the manager frees it
        }
        if (connect) {
            stack_connect(ci);
        }
        if (ci->pcb != nullptr) {
            for (uint32_t left = owed; left > 0;) {
                const auto n = static_cast<uint16_t>(left < 0xFFFFu ? left : 0xFFFFu);
                net_tcp_recved(ci->pcb, n);
                left -= n;
            }
        }
        if (tx_busy && !ci->tx_active) {
            ci->tx_active = true;
            ci->tx_off = 0;
        }
        stack_write(ci);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Manager's thread

mg_connection* conn_new(mg_mgr* mgr, mg_conn_impl* ci, unsigned long id) {
    auto* c = static_cast<mg_connection*>(kivo_malloc(sizeof(mg_connection)));
    c->mgr = mgr;
    c->id = id;
    c->impl = ci;
    ci->conn = c;
    c->next = mgr->conns;
    mgr->conns = c;
    return c;
}

mg_conn_impl* impl_new(mg_mgr* mgr) {
    auto* ci = static_cast<mg_conn_impl*>(kivo_malloc(sizeof(mg_conn_impl)));
    ci->mgr = mgr->impl;
    return ci;
}

void impl_free(mg_conn_impl* ci) {
    if (ci->counted) {
        mg_mgr_impl* m = ci->mgr;
        lock(m);
        --m->accepted[ci->netif];
        unlock(m);
    }
    mg_iobuf_free(&ci->tx);
    kivo_free(ci);
}

// Queues the connection for the end-of-poll hand-over.
void flush_later(mg_conn_impl* ci) {
    if (!ci->m_flush) {
        ci->m_flush = true;
        ci->m_flush_next = ci->mgr->flush_head;
        ci->mgr->flush_head = ci;
    }
}

mg_connection* find_conn(mg_mgr* mgr, unsigned long id) {
    for (mg_connection* c = mgr->conns; c != nullptr; c = c->next) {
        if (c->id == id) {
            return c;
        }
    }
    return nullptr;
}

const char* err_text(NetErr err) {
    switch (err) {
    case NetErrRst:
        return "connection reset";
    case NetErrAbrt:
        return "connection aborted";
    case NetErrClsd:
        return "connection closed";
    case NetErrRte:
        return "no route to host";
    case NetErrMem:
        return "out of connections";
    case NetErrConn:
        return "not connected";
    default:
        return "connection failed";
    }
}

void close_conn(mg_mgr* mgr, mg_connection* c) {
    mg_conn_impl* ci = c->impl;
    if (ci->file != nullptr) {
        mg_http_file_close(c);
    }
    mg_call(c, MG_EV_CLOSE, nullptr);
    for (mg_connection** p = &mgr->conns; *p != nullptr; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            break;
        }
    }
    mg_iobuf_free(&c->recv);
    mg_iobuf_free(&c->send);
    ci->conn = nullptr;
    ci->m_release = true;
    flush_later(ci);
    kivo_free(c);
}

// Handles what the stack reported for one connection.
void handle_events(mg_mgr* mgr, mg_conn_impl* ci, const MgTaken& taken) {
    if (taken.pending & PendingStackDone) {
        // Still on the stack's work list: it reports once more when it gets there.
        if (!taken.on_work) {
            impl_free(ci);
        }
        return;
    }
    mg_connection* c = ci->conn;
    if ((taken.pending & PendingAccepted) != 0 && c == nullptr) {
        mg_connection* listener = find_conn(mgr, ci->listener_id);
        if (listener == nullptr || !listener->is_listening || listener->is_closing) {
            append_chain(&ci->m_spent, &ci->m_spent_tail, taken.rx);
            ci->m_release = true;
            flush_later(ci);
            return;
        }
        c = conn_new(mgr, ci, mgr->nextid++);
        c->is_accepted = 1;
        ci->m_last_rx = mg_millis();
        c->netif = ci->netif;
        c->loc = ci->loc;
        c->rem = ci->rem;
        c->fn = listener->fn;
        c->fn_data = listener->fn_data;
        if (listener->impl->http) {
            c->pfn = mg_http_protocol;
        }
        mg_call(c, MG_EV_OPEN, nullptr);
        mg_call(c, MG_EV_ACCEPT, nullptr);
    }
    if (c == nullptr) {
        // Closed by the manager meanwhile: the release is on its way.
        append_chain(&ci->m_spent, &ci->m_spent_tail, taken.rx);
        flush_later(ci);
        return;
    }
    if (taken.pending & PendingConnected) {
        c->netif = ci->netif;
        c->loc = ci->loc;
        mg_call(c, MG_EV_CONNECT, nullptr);
    }
    if (taken.pending & PendingTxDone) {
        // The report may be of a transfer before the one handed over since: that one is the stack's until
        // it is done.
        if (!taken.tx_busy) {
            ci->m_tx_inflight = false;
        }
        auto n = static_cast<long>(taken.tx_written);
        mg_call(c, MG_EV_WRITE, &n);
    }
    if (taken.rx != nullptr) {
        ci->unreported += taken.rx_bytes;
        ci->m_last_rx = mg_millis();
        if (c->is_draining || c->is_closing) {
            // Reads no more: the bytes are dropped and the window stays shut.
        } else {
            const size_t at = c->recv.len;
            mg_iobuf_reserve(&c->recv, taken.rx_bytes);
            for (NetPbuf* p = taken.rx; p != nullptr; p = p->next) {
                std::memcpy(c->recv.buf + c->recv.len, p->payload, p->len);
                c->recv.len += p->len;
            }
            const size_t n = c->recv.len - at;
            if (mg_input_held(c)) {
                ci->m_held_bytes += n; // reported when the peer has taken its output
            } else {
                auto read = static_cast<long>(n);
                mg_call(c, MG_EV_READ, &read);
            }
        }
        append_chain(&ci->m_spent, &ci->m_spent_tail, taken.rx);
        flush_later(ci);
    }
    if (taken.pending & PendingFailure) {
        ci->m_tx_inflight = false;
        mg_call(c, MG_EV_ERROR, const_cast<char*>(err_text(taken.failure)));
        c->is_closing = 1;
    } else if (taken.pending & PendingEof) {
        // The peer has finished sending: answer what it asked, then close.
        c->is_draining = 1;
    }
}

// Runs the timers that are due, each at most once.
void run_timers(mg_mgr* mgr, uint64_t now) {
    unsigned long due[kMaxDueTimers];
    size_t count = 0;
    for (mg_timer* t = mgr->timers; t != nullptr && count < kMaxDueTimers; t = t->next) {
        if (t->expire != UINT64_MAX && t->expire <= now) {
            due[count++] = t->id;
        }
    }
    // A callback may add or free timers (itself included): look each one up again.
    for (size_t i = 0; i < count; ++i) {
        mg_timer* t = mgr->timers;
        while (t != nullptr && t->id != due[i]) {
            t = t->next;
        }
        if (t == nullptr) {
            continue;
        }
        if (t->flags & MG_TIMER_REPEAT) {
            t->expire = (t->expire + t->period_ms > now) ? t->expire + t->period_ms : now + t->period_ms;
        } else {
            t->expire = UINT64_MAX;
        }
        const unsigned long id = t->id;
        t->fn(t->arg);
        if ((t = mgr->timers) != nullptr) {
            while (t != nullptr && t->id != id) {
                t = t->next;
            }
            if (t != nullptr && t->expire == UINT64_MAX && (t->flags & MG_TIMER_AUTODELETE)) {
                mg_timer_free(&mgr->timers, t);
            }
        }
    }
}

uint64_t next_timer(const mg_mgr* mgr) {
    uint64_t next = UINT64_MAX;
    for (const mg_timer* t = mgr->timers; t != nullptr; t = t->next) {
        if (t->expire < next) {
            next = t->expire;
        }
    }
    return next;
}

// After the handlers: closes what must close, tops up file transfers, swaps output over, reopens windows;
// then one hand-over for everything.
void sweep(mg_mgr* mgr) {
    mg_mgr_impl* m = mgr->impl;
    size_t held = 0;
    size_t held_wifi = 0;
    for (const mg_connection* c = mgr->conns; c != nullptr; c = c->next) {
        held += c->recv.len;
        if (c->netif == NetIfWifi) {
            held_wifi += c->recv.len;
        }
    }
    mg_connection* next = nullptr;
    for (mg_connection* c = mgr->conns; c != nullptr; c = next) {
        next = c->next;
        mg_conn_impl* ci = c->impl;
        if (ci->m_read_held && !c->is_closing && !c->is_draining &&
            mg_output_pending(c) <= MG_SEND_HIGH_WATER) {
            // The peer has taken its output: what it sent meanwhile is read now.
            ci->m_read_held = false;
            auto n = static_cast<long>(ci->m_held_bytes);
            ci->m_held_bytes = 0;
            mg_call(c, MG_EV_READ, &n);
        }
        if (!c->is_listening && !c->is_closing && ci->file != nullptr && !mg_http_stream_file(c) &&
            c->pfn == mg_http_protocol) {
            mg_http_resume(c);
        }
        if (c->is_draining && !c->is_closing && c->send.len == 0 && !ci->m_tx_inflight &&
            ci->file == nullptr) {
            c->is_closing = 1;
        }
        if (c->is_closing) {
            close_conn(mgr, c);
            continue;
        }
        if (c->is_listening) {
            continue;
        }
        if (c->send.len > 0 ||
            (ci->m_tx_inflight && (c->is_draining || ci->file != nullptr || ci->m_read_held))) {
            flush_later(ci); // output to hand over, or a drain, a file or held input waiting for the stack
        }
        // A connection whose input is held stops reading altogether: TCP holds the peer back.
        const bool whole_messages = c->pfn != nullptr && !ci->m_read_held && c->recv.len < MG_MAX_RECV_SIZE &&
                                    held < MG_RECV_BUDGET &&
                                    (c->netif != NetIfWifi || held_wifi < MG_RECV_BUDGET_WIFI);
        const size_t keep = c->is_draining ? ci->unreported : (whole_messages ? 0 : c->recv.len);
        c->is_full = c->pfn != nullptr && !whole_messages;
        if (c->recv.len == 0 && c->recv.size > MG_KEEP_BUFFER) {
            mg_iobuf_free(&c->recv);
        }
        if (c->send.len == 0 && c->send.size > MG_KEEP_BUFFER) {
            mg_iobuf_free(&c->send);
        }
        if (ci->unreported > keep) {
            ci->m_owed += static_cast<uint32_t>(ci->unreported - keep);
            ci->unreported = keep;
            // The peer may send again from now on: a handler that kept it waiting does not count against it.
            ci->m_last_rx = mg_millis();
            flush_later(ci);
        }
    }

    if (m->flush_head == nullptr) {
        return;
    }
    bool queue = false;
    bool wake = false;
    lock(m);
    for (mg_conn_impl* ci = m->flush_head; ci != nullptr;) {
        mg_conn_impl* following = ci->m_flush_next;
        ci->m_flush = false;
        ci->m_flush_next = nullptr;
        bool work = ci->m_spent != nullptr || ci->m_owed > 0 || ci->m_release;
        append_chain(&ci->rx_spent, &ci->rx_spent_tail, ci->m_spent);
        ci->m_spent = nullptr;
        ci->m_spent_tail = nullptr;
        ci->recved_owed += ci->m_owed;
        ci->m_owed = 0;
        if (ci->m_release) {
            ci->release_req = true;
            ci->abort_req = ci->m_abort;
        }
        mg_connection* c = ci->conn;
        if (c != nullptr) {
            const bool was_inflight = ci->m_tx_inflight;
            if (ci->m_tx_inflight && !ci->tx_busy) {
                ci->m_tx_inflight = false; // the stack finished without telling
            }
            if (c->send.len > 0 && !ci->m_tx_inflight) {
                // The transfer buffer is idle and the manager's: swap instead of copying.
                const mg_iobuf idle = ci->tx;
                ci->tx = c->send;
                c->send = idle;
                c->send.len = 0;
                ci->tx_busy = true;
                ci->m_tx_inflight = true;
                ci->m_tx_len = ci->tx.len;
                // The peer's time to take it starts now.
                ci->tx_progress = mg_millis();
                work = true;
            }
            if (ci->m_tx_inflight) {
                // More output, a drain, a file or held input waits for the stack: have it report when it
                // is done.
                if (c->send.len > 0 || c->is_draining || ci->file != nullptr || ci->m_read_held) {
                    ci->tx_notify = true;
                }
            } else if (was_inflight && (c->is_draining || ci->m_read_held)) {
                // Drained already: look again at once, and close (or read on).
                ci->pending |= PendingTxDone;
                wake = post_event_locked(ci) || wake;
            }
        }
        if (work) {
            queue = post_work_locked(ci) || queue;
        }
        ci = following;
    }
    m->flush_head = nullptr;
    unlock(m);
    if (wake) {
        notify(m);
    }
    if (queue) {
        hand_over(m);
    }
}

// Ends what waited too long (the limits in mg.h); returns the earliest time-out still to come (now when it
// ended something: the next poll must not wait).
uint64_t check_timeouts(mg_mgr* mgr, uint64_t now) {
    mg_mgr_impl* m = mgr->impl;
    uint64_t next = UINT64_MAX;
    bool ended = false;
    // What the stack did with the output, for every connection under one lock.
    lock(m);
    for (mg_connection* c = mgr->conns; c != nullptr; c = c->next) {
        mg_conn_impl* ci = c->impl;
        ci->m_seen_progress = ci->tx_progress;
        ci->m_seen_busy = ci->tx_busy;
    }
    unlock(m);
    for (mg_connection* c = mgr->conns; c != nullptr; c = c->next) {
        mg_conn_impl* ci = c->impl;
        if (!c->is_accepted || c->is_closing) {
            continue;
        }
        if (ci->m_head_open && !c->is_draining) {
            const uint64_t due = ci->m_head_since + MG_HEAD_TIMEOUT_MS;
            if (now >= due) {
                MG_DEBUG("%lu request head unfinished after %u ms", c->id,
                         static_cast<unsigned>(MG_HEAD_TIMEOUT_MS));
                ci->m_head_open = false;
                mg_http_reply(c, 408, "", "Request Timeout\n");
                c->is_draining = 1;
                ended = true;
            } else if (due < next) {
                next = due;
            }
        }
        const uint64_t taken = ci->m_seen_progress;
        // `m_tx_inflight` may still be set for output the stack finished without telling.
        const bool output = c->send.len > 0 || (ci->m_tx_inflight && ci->m_seen_busy);
        if (!output && (c->is_websocket || (c->pfn == nullptr && c->recv.len > 0))) {
            // A quiet WebSocket waits for its peer as long as it likes; bytes a taken-over connection's
            // handler has not consumed yet hold the peer back by the handler's choice, not the peer's.
            continue;
        }
        const uint64_t due = (ci->m_last_rx > taken ? ci->m_last_rx : taken) + MG_IDLE_TIMEOUT_MS;
        if (now >= due) {
            MG_DEBUG("%lu idle for %u ms%s", c->id, static_cast<unsigned>(MG_IDLE_TIMEOUT_MS),
                     output ? ", its output not taken" : "");
            mg_call(c, MG_EV_ERROR, const_cast<char*>("idle time-out"));
            c->is_closing = 1;
            // What the peer would not take must not stay behind in the stack either.
            ci->m_abort = output;
            ended = true;
        } else if (due < next) {
            next = due;
        }
    }
    return ended ? now : next;
}

void take_events(mg_mgr_impl* m, mg_conn_impl** list, MgWakeup** wakeups) {
    lock(m);
    *list = m->events_head;
    m->events_head = nullptr;
    m->events_tail = nullptr;
    for (mg_conn_impl* ci = *list; ci != nullptr; ci = ci->events_next) {
        // The stack may queue it again at once: the manager walks its own link.
        ci->m_taken_next = ci->events_next;
        ci->on_events = false;
        MgTaken& taken = ci->m_taken;
        taken.pending = ci->pending;
        taken.on_work = ci->on_work;
        taken.failure = ci->failure;
        taken.rx = ci->rx_head;
        taken.rx_bytes = ci->rx_bytes;
        taken.tx_written = ci->tx_written;
        taken.tx_busy = ci->tx_busy;
        ci->pending = 0;
        ci->rx_head = nullptr;
        ci->rx_tail = nullptr;
        ci->rx_bytes = 0;
        ci->tx_written = 0;
    }
    *wakeups = m->wake_head;
    m->wake_head = nullptr;
    m->wake_tail = nullptr;
    unlock(m);
}

std::atomic<uint64_t> g_millis{0};
std::atomic<unsigned> g_managers{0}; // managers alive

} // namespace

// ---------------------------------------------------------------------------------------------------------

void mg_call(struct mg_connection* c, int ev, void* ev_data) {
    if (c->pfn != nullptr) {
        c->pfn(c, ev, ev_data);
    }
    if (c->fn != nullptr) {
        c->fn(c, ev, ev_data);
    }
}

size_t mg_output_pending(const struct mg_connection* c) {
    const mg_conn_impl* ci = c->impl;
    return c->send.len + (ci->m_tx_inflight ? ci->m_tx_len : 0);
}

bool mg_input_held(struct mg_connection* c) {
    if (mg_output_pending(c) <= MG_SEND_HIGH_WATER) {
        return false;
    }
    c->impl->m_read_held = true;
    return true;
}

bool mg_send_room(struct mg_connection* c, size_t len) {
    if (c->is_closing) {
        return false;
    }
    if (c->send.len + len <= MG_MAX_SEND) {
        return true;
    }
    MG_ERROR("%lu output of %zu bytes beyond the %u queued at most: closed", c->id, c->send.len + len,
             static_cast<unsigned>(MG_MAX_SEND));
    c->is_closing = 1;
    c->impl->m_abort = true;
    return false;
}

extern "C" {

void mg_mgr_init(struct mg_mgr* mgr) {
    kivo_check(mgr != nullptr);
    std::memset(mgr, 0, sizeof(*mgr));
    mgr->nextid = 1;
    auto* m = static_cast<mg_mgr_impl*>(kivo_malloc(sizeof(mg_mgr_impl)));
    m->mgr = mgr;
    m->lock = kivo_mutex_alloc(KivoMutexTypeNormal);
    m->flag = kivo_event_flag_alloc();
    m->next_deadline = UINT64_MAX;
    mgr->impl = m;
    if (g_managers.fetch_add(1) == 0) {
        // A restarted device's clock starts over: no wrap of the last one's may be carried into it.
        g_millis.store(kivo_get_tick());
    }
}

void mg_mgr_free(struct mg_mgr* mgr) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    mg_mgr_impl* m = mgr->impl;
    for (mg_connection* c = mgr->conns; c != nullptr; c = mgr->conns) {
        close_conn(mgr, c);
    }
    sweep(mgr);
    // Every release is queued; wait until the stack has done them all (calls run in order). Connections it
    // accepted meanwhile are released in a further round.
    for (;;) {
        const bool stack_up = net_tcpip_call([](void*) {}, nullptr) == NetErrOk;
        mg_conn_impl* list = nullptr;
        MgWakeup* wakeups = nullptr;
        take_events(m, &list, &wakeups);
        while (wakeups != nullptr) {
            MgWakeup* w = wakeups;
            wakeups = w->next;
            kivo_free(w);
        }
        bool more = false;
        while (list != nullptr) {
            mg_conn_impl* ci = list;
            list = ci->m_taken_next;
            if (((ci->m_taken.pending & PendingStackDone) && !ci->m_taken.on_work) || !stack_up) {
                if (!stack_up) {
                    net_pbuf_free(ci->m_taken.rx);
                    net_pbuf_free(ci->rx_spent);
                    net_pbuf_free(ci->m_spent);
                }
                impl_free(ci);
            } else if (ci->m_taken.pending & PendingStackDone) {
                more = true; // reported again once the stack's queued work reaches it
            } else {
                append_chain(&ci->m_spent, &ci->m_spent_tail, ci->m_taken.rx);
                if (ci->conn == nullptr) {
                    ci->m_release = true;
                }
                flush_later(ci);
                more = true;
            }
        }
        if (!more || !stack_up) {
            break;
        }
        sweep(mgr);
    }
    while (mgr->timers != nullptr) {
        mg_timer_free(&mgr->timers, mgr->timers);
    }
    kivo_mutex_free(m->lock);
    kivo_event_flag_free(m->flag);
    kivo_free(m);
    mgr->impl = nullptr;
    g_managers.fetch_sub(1);
}

void mg_mgr_poll(struct mg_mgr* mgr, int timeout_ms) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    mg_mgr_impl* m = mgr->impl;
    uint64_t now = mg_millis();
    uint64_t wait = timeout_ms > 0 ? static_cast<uint64_t>(timeout_ms) : 0;
    uint64_t due = next_timer(mgr);
    if (m->next_deadline < due) {
        due = m->next_deadline;
    }
    if (due != UINT64_MAX) {
        wait = due <= now ? 0 : (due - now < wait ? due - now : wait);
    }
    (void)kivo_event_flag_wait(m->flag, kWakeBit, KivoFlagWaitAny, static_cast<uint32_t>(wait));

    mg_conn_impl* list = nullptr;
    MgWakeup* wakeups = nullptr;
    take_events(m, &list, &wakeups);
    while (list != nullptr) {
        mg_conn_impl* ci = list;
        list = ci->m_taken_next;
        handle_events(mgr, ci, ci->m_taken);
    }
    while (wakeups != nullptr) {
        MgWakeup* w = wakeups;
        wakeups = w->next;
        mg_connection* c = find_conn(mgr, w->conn_id);
        if (c != nullptr && !c->is_closing && !c->is_listening) {
            mg_str data{reinterpret_cast<const char*>(w + 1), w->len};
            mg_call(c, MG_EV_WAKEUP, &data);
        }
        kivo_free(w);
    }
    now = mg_millis();
    run_timers(mgr, now);
    for (mg_connection* c = mgr->conns; c != nullptr; c = c->next) {
        mg_call(c, MG_EV_POLL, &now);
    }
    sweep(mgr);
    // After the sweep: its hand-overs have started the peers' time to take their output.
    m->next_deadline = check_timeouts(mgr, mg_millis());
}

bool mg_wakeup_init(struct mg_mgr* mgr) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    lock(mgr->impl);
    mgr->impl->wakeup_enabled = true;
    unlock(mgr->impl);
    return true;
}

bool mg_wakeup(struct mg_mgr* mgr, unsigned long conn_id, const void* buf, size_t len) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    kivo_check(buf != nullptr || len == 0);
    mg_mgr_impl* m = mgr->impl;
    auto* w = static_cast<MgWakeup*>(kivo_malloc(sizeof(MgWakeup) + len + 1));
    w->conn_id = conn_id;
    w->len = len;
    if (len > 0) {
        std::memcpy(w + 1, buf, len);
    }
    lock(m);
    if (!m->wakeup_enabled) {
        unlock(m);
        kivo_free(w);
        return false;
    }
    const bool was_empty = m->wake_head == nullptr;
    if (was_empty) {
        m->wake_head = w;
    } else {
        m->wake_tail->next = w;
    }
    m->wake_tail = w;
    unlock(m);
    notify(m);
    return true;
}

} // extern "C"

namespace {

// "scheme://a.b.c.d:port"
bool parse_url(const char* url, uint32_t* ip, uint16_t* port) {
    if (url == nullptr) {
        return false;
    }
    const char* host = std::strstr(url, "://");
    host = host != nullptr ? host + 3 : url;
    unsigned a = 0, b = 0, c = 0, d = 0, p = 0;
    char tail = 0;
    if (std::sscanf(host, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &p, &tail) != 5 || a > 255 || b > 255 ||
        c > 255 || d > 255 || p > 65535) {
        return false;
    }
    *ip = (a << 24) | (b << 16) | (c << 8) | d;
    *port = static_cast<uint16_t>(p);
    return true;
}

struct ListenCall {
    mg_conn_impl* ci;
    NetErr result;
};

void listen_in_stack(void* context) {
    auto* call = static_cast<ListenCall*>(context);
    mg_conn_impl* ci = call->ci;
    NetTcpPcb* pcb = net_tcp_new();
    if (pcb == nullptr) {
        call->result = NetErrMem;
        return;
    }
    NetIpAddr ip;
    ip.addr = ci->loc.ip;
    call->result = net_tcp_bind(pcb, ip, ci->loc.port);
    NetTcpPcb* listener =
        call->result == NetErrOk ? net_tcp_listen_with_backlog(pcb, kListenBacklog) : nullptr;
    if (listener == nullptr) {
        if (call->result == NetErrOk) {
            call->result = NetErrMem;
        }
        (void)net_tcp_close(pcb);
        return;
    }
    ci->pcb = listener;
    net_tcp_arg(listener, ci);
    net_tcp_accept(listener, on_accept);
}

mg_connection* listen_on(mg_mgr* mgr, const char* url, mg_event_handler_t fn, void* fn_data, bool http) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!parse_url(url, &ip, &port)) {
        MG_ERROR("invalid URL %s", url != nullptr ? url : "(null)");
        return nullptr;
    }
    mg_conn_impl* ci = impl_new(mgr);
    ci->loc.ip = ip;
    ci->loc.port = port;
    ci->http = http;
    // Accepts may come in before the call returns: the listener's id must be in place first.
    ci->listener_id = mgr->nextid++;
    ListenCall call{ci, NetErrOk};
    const NetErr handed = net_tcpip_call(listen_in_stack, &call);
    if (handed != NetErrOk || call.result != NetErrOk) {
        MG_ERROR("cannot listen on %s: %d", url, static_cast<int>(handed != NetErrOk ? handed : call.result));
        impl_free(ci);
        return nullptr;
    }
    mg_connection* c = conn_new(mgr, ci, ci->listener_id);
    c->is_listening = 1;
    c->loc = ci->loc;
    c->fn = fn;
    c->fn_data = fn_data;
    mg_call(c, MG_EV_OPEN, nullptr);
    MG_DEBUG("%lu listening on %s", c->id, url);
    return c;
}

} // namespace

extern "C" {

struct mg_connection* mg_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn, void* fn_data) {
    return listen_on(mgr, url, fn, fn_data, false);
}

struct mg_connection* mg_http_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn,
                                     void* fn_data) {
    return listen_on(mgr, url, fn, fn_data, true);
}

struct mg_connection* mg_connect(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn, void* fn_data) {
    kivo_check(mgr != nullptr && mgr->impl != nullptr);
    uint32_t ip = 0;
    uint16_t port = 0;
    if (!parse_url(url, &ip, &port)) {
        MG_ERROR("invalid URL %s", url != nullptr ? url : "(null)");
        return nullptr;
    }
    mg_conn_impl* ci = impl_new(mgr);
    ci->connect_ip = ip;
    ci->connect_port = port;
    ci->rem.ip = ip;
    ci->rem.port = port;
    mg_connection* c = conn_new(mgr, ci, mgr->nextid++);
    c->is_client = 1;
    c->rem = ci->rem;
    c->fn = fn;
    c->fn_data = fn_data;
    mg_call(c, MG_EV_OPEN, nullptr);
    mg_mgr_impl* m = mgr->impl;
    lock(m);
    ci->connect_req = true;
    const bool queue = post_work_locked(ci);
    unlock(m);
    if (queue) {
        hand_over(m);
    }
    return c;
}

bool mg_send(struct mg_connection* c, const void* buf, size_t len) {
    kivo_check(c != nullptr);
    kivo_check(buf != nullptr || len == 0);
    if (c->is_listening || !mg_send_room(c, len)) {
        return false;
    }
    mg_iobuf_reserve(&c->send, len);
    if (len > 0) {
        std::memcpy(c->send.buf + c->send.len, buf, len);
        c->send.len += len;
    }
    return true;
}

size_t mg_vprintf(struct mg_connection* c, const char* fmt, va_list* ap) {
    kivo_check(c != nullptr && fmt != nullptr && ap != nullptr);
    va_list measure;
    va_copy(measure, *ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n <= 0 || c->is_listening || !mg_send_room(c, static_cast<size_t>(n))) {
        return 0;
    }
    return mg_iobuf_vprintf(&c->send, fmt, ap);
}

size_t mg_printf(struct mg_connection* c, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const size_t n = mg_vprintf(c, fmt, &ap);
    va_end(ap);
    return n;
}

struct mg_timer* mg_timer_add(struct mg_mgr* mgr, uint64_t period_ms, unsigned flags, void (*fn)(void*),
                              void* arg) {
    kivo_check(mgr != nullptr && fn != nullptr);
    auto* t = static_cast<mg_timer*>(kivo_malloc(sizeof(mg_timer)));
    t->id = mgr->nextid++;
    t->period_ms = period_ms;
    t->flags = flags;
    t->fn = fn;
    t->arg = arg;
    const uint64_t now = mg_millis();
    t->expire = (flags & MG_TIMER_RUN_NOW) ? now : now + period_ms;
    t->next = mgr->timers;
    mgr->timers = t;
    return t;
}

void mg_timer_free(struct mg_timer** head, struct mg_timer* t) {
    kivo_check(head != nullptr && t != nullptr);
    for (mg_timer** p = head; *p != nullptr; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            kivo_free(t);
            return;
        }
    }
    kivo_check(false, "mg_timer_free: timer not in the list");
}

uint64_t mg_millis(void) {
    // The tick is 32 bits wide; carry its wraps into the upper half.
    uint64_t last = g_millis.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t tick = kivo_get_tick();
        uint64_t now = (last & ~0xFFFFFFFFull) | tick;
        if (now < last) {
            now += 1ull << 32;
        }
        if (g_millis.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
            return now;
        }
    }
}

} // extern "C"

// ---------------------------------------------------------------------------------------------------------
// Logging

int mg_log_level = MG_LL_ERROR;

namespace {

mg_log_line_fn g_log_line_fn = nullptr;
void* g_log_line_param = nullptr;
void (*g_log_char_fn)(char, void*) = nullptr;
void* g_log_char_param = nullptr;

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void mg_log_line(int level, const char* file, int line, const char* fmt, ...) {
    char message[256];
    va_list ap;
    va_start(ap, fmt);
    (void)std::vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    file = base_name(file);
    if (g_log_line_fn != nullptr) {
        g_log_line_fn(level, file, line, message, g_log_line_param);
        return;
    }
    if (g_log_char_fn != nullptr) {
        char text[320];
        const int n = std::snprintf(text, sizeof(text), "%s:%d %s\n", file, line, message);
        for (int i = 0; i < n && i < static_cast<int>(sizeof(text)) - 1; ++i) {
            g_log_char_fn(text[i], g_log_char_param);
        }
        return;
    }
    KivoLogLevel kivo_level = KivoLogLevelTrace;
    switch (level) {
    case MG_LL_ERROR:
        kivo_level = KivoLogLevelError;
        break;
    case MG_LL_INFO:
        kivo_level = KivoLogLevelInfo;
        break;
    case MG_LL_DEBUG:
        kivo_level = KivoLogLevelDebug;
        break;
    default:
        break;
    }
    kivo_log_print_format(kivo_level, "Mongoose", "%s:%d %s", file, line, message);
}

extern "C" {

void mg_log_set(int level) {
    mg_log_level = level;
}

void mg_log_set_line_fn(mg_log_line_fn fn, void* param) {
    g_log_line_fn = fn;
    g_log_line_param = param;
}

void mg_log_set_fn(void (*fn)(char c, void* param), void* param) {
    g_log_char_fn = fn;
    g_log_char_param = param;
}

} // extern "C"

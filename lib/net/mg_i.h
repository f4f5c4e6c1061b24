// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the connection manager: the bookkeeping shared between the manager's thread and the network
// stack's thread, and the hooks between the manager and the HTTP/WebSocket protocol code.

#include "net/mg.h"

#include "core/event_flag.h"
#include "core/mutex.h"

#include <net_tcp.h>

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Most bytes the receive buffer holds while the HTTP or WebSocket code waits for a whole message; beyond it
// the peer is held back (is_full) and a request or message that cannot fit is refused. Bodies larger than
// this are for handlers that take the connection over and stream.
#define MG_MAX_RECV_SIZE (128u * 1024u)
// Most bytes all connections of a manager hold waiting for whole messages; beyond it every such peer is
// held back until bytes are consumed, so that many large requests at once cannot exhaust the heap.
#define MG_RECV_BUDGET (512u * 1024u)
// The part of that budget the Wi-Fi interface may take: its peers never hold back those of USB.
#define MG_RECV_BUDGET_WIFI (MG_RECV_BUDGET / 2u)
// Number of NetIf values (connections counted per interface).
#define MG_NETIF_COUNT 3u
// An empty buffer larger than this is released instead of kept for the next message.
#define MG_KEEP_BUFFER (16u * 1024u)
// Bytes of a static file read ahead into the send buffer at a time.
#define MG_FILE_CHUNK 16384u

struct mg_mgr_impl;

// What the stack reported for a connection, as the manager took it (manager's thread).
struct MgTaken {
    uint8_t pending; // MgPending bits
    bool on_work;    // still on the stack's work list
    NetErr failure;
    NetPbuf* rx;
    size_t rx_bytes;
    size_t tx_written;
    bool tx_busy; // the stack holds a transfer buffer at the time of taking (a newer one than reported)
};

// One connection or listener as both threads see it.
//
// Ownership: fields under "stack" belong to the stack's thread; fields under "shared" are guarded by the
// manager's lock; fields under "manager" belong to the manager's thread. `tx` belongs to the stack's thread
// while `tx_busy` is set, else to the manager. The manager frees the object, once the stack has said it is
// done with it (PendingStackDone, not on the work list any more).
struct mg_conn_impl {
    struct mg_mgr_impl* mgr;

    // Stack
    NetTcpPcb* pcb;      // null once released or failed
    size_t tx_off;       // bytes of `tx` already written into the stack
    bool tx_active;      // writing `tx`
    bool stack_released; // closed on the manager's request

    // Shared
    NetPbuf* rx_head; // delivered, not yet in c->recv
    NetPbuf* rx_tail;
    size_t rx_bytes;
    NetPbuf* rx_spent; // copied into c->recv; the stack frees them
    NetPbuf* rx_spent_tail;
    uint8_t pending;   // MgPending bits
    NetErr failure;    // the stack dropped the connection (NetErrOk: not)
    size_t tx_written; // bytes written into the stack since the manager last looked
    struct mg_iobuf tx;
    bool tx_busy;
    bool tx_notify;       // the manager waits for `tx` to be written: report it
    uint64_t tx_progress; // mg_millis() when the stack last took bytes of `tx` (or was handed a new one)
    uint32_t recved_owed; // receive window to reopen
    bool connect_req;     // open the client connection (`connect_ip`:`connect_port`)
    bool release_req;     // close the connection and let go of this object
    bool abort_req;       // ... with a reset, dropping what the stack still holds for the peer
    bool on_events;       // on the manager's event list
    struct mg_conn_impl* events_next;
    bool on_work; // on the stack's work list
    struct mg_conn_impl* work_next;

    // Set before the object is shared
    uint32_t connect_ip;
    uint16_t connect_port;
    unsigned long listener_id; // for accepted connections: the listener's connection id
    uint8_t netif;
    bool counted; // an accepted connection counted against its interface until this object is freed
    struct mg_addr loc, rem;

    // Manager
    struct mg_connection* conn; // null once closed
    size_t unreported;          // delivered bytes whose window is not reopened yet
    bool http;                  // listener: accepted connections speak HTTP
    struct MgTaken m_taken;
    struct mg_conn_impl* m_taken_next; // the list taken from the event list
    bool m_tx_inflight;                // `tx` is the stack's (handed over, not reported done)
    size_t m_tx_len;                   // bytes handed over in `tx`
    bool m_release;                    // ask the stack to let go at the end of this poll
    bool m_abort;                      // ... with a reset
    uint32_t m_owed;                   // window to reopen at the end of this poll
    NetPbuf* m_spent;                  // buffers to give back at the end of this poll
    NetPbuf* m_spent_tail;
    bool m_flush; // on the manager's end-of-poll list
    struct mg_conn_impl* m_flush_next;
    uint64_t m_last_rx;       // mg_millis() since the peer may send: accept, bytes received, window reopened
    bool m_read_held;         // input waits until the peer has taken output (mg_input_held)
    size_t m_held_bytes;      // bytes that arrived meanwhile, reported with the resuming MG_EV_READ
    uint64_t m_seen_progress; // tx_progress and tx_busy as the last time-out check saw them
    bool m_seen_busy;
    bool m_head_open;      // an unfinished request head is in c->recv
    uint64_t m_head_since; // ... since this mg_millis() (its first byte)

    // HTTP (manager)
    bool hdrs_seen; // MG_EV_HTTP_HDRS sent for the request at the head of c->recv
    void* file;     // static file being sent
    struct mg_fs* file_fs;
    size_t file_left;

    // WebSocket (manager)
    size_t ws_frag_len; // bytes of a fragmented message already reassembled at the front of c->recv
    uint8_t ws_op;      // opcode of that message
};

// Buffers: room for `extra` more bytes; printf at the end (returns the bytes added).
void mg_iobuf_reserve(struct mg_iobuf* io, size_t extra);
size_t mg_iobuf_vprintf(struct mg_iobuf* io, const char* fmt, va_list* ap);

// Calls the protocol handler, then the user handler.
void mg_call(struct mg_connection* c, int ev, void* ev_data);

// Output of the connection still waiting for the peer: queued, plus handed to the stack and not written.
size_t mg_output_pending(const struct mg_connection* c);
// True when the connection's output is over MG_SEND_HIGH_WATER: the caller takes no further input from it
// now. The manager resumes it with MG_EV_READ once the peer has taken the output.
bool mg_input_held(struct mg_connection* c);
// True when `len` more bytes may be queued. Otherwise the connection fails (closed with a reset, logged)
// and false is returned; so is it for a closing connection.
bool mg_send_room(struct mg_connection* c, size_t len);

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
bool mg_utf8_valid(const uint8_t* p, size_t len);

// HTTP code, called by the manager.
void mg_http_protocol(struct mg_connection* c, int ev, void* ev_data);
// Called each poll for a connection that streams a file: tops up c->send; false once the file is done.
bool mg_http_stream_file(struct mg_connection* c);
// Handles requests that arrived while a file was sent.
void mg_http_resume(struct mg_connection* c);
// Ends a file transfer early (close).
void mg_http_file_close(struct mg_connection* c);
// Frames already in c->recv of a connection that has just become a WebSocket.
void mg_ws_process(struct mg_connection* c);

// Logging inside the library.
void mg_log_line(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
extern int mg_log_level;
#define MG_LOG(level, ...)                                                                                   \
    do {                                                                                                     \
        if ((level) <= mg_log_level) {                                                                       \
            mg_log_line((level), __FILE__, __LINE__, __VA_ARGS__);                                           \
        }                                                                                                    \
    } while (0)
#define MG_ERROR(...) MG_LOG(MG_LL_ERROR, __VA_ARGS__)
#define MG_INFO(...) MG_LOG(MG_LL_INFO, __VA_ARGS__)
#define MG_DEBUG(...) MG_LOG(MG_LL_DEBUG, __VA_ARGS__)
#define MG_VERBOSE(...) MG_LOG(MG_LL_VERBOSE, __VA_ARGS__)

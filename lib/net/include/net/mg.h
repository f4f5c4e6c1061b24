// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device's HTTP/WebSocket connection manager: one manager (`mg_mgr`) owned by one thread, listeners and
// connections driven by an event handler, HTTP requests in two phases (head, then the whole message),
// take-over of the raw body, draining, WebSocket frames, timers on the manager and a thread-safe wake-up.
//
// Threads: every function belongs to the manager's thread (the one calling mg_mgr_poll) except mg_wakeup,
// which any thread may call, and the string/URL helpers, which touch no state. Every handler runs on the
// manager's thread, inside mg_mgr_poll.
//
// Underneath is the network stack's raw TCP interface (net_tcp.h): its callbacks hand events to the
// manager, whose poll waits on a kernel event flag (idle time for the kernel's clock) and then runs every
// event, timer and wake-up. The thread must have called network_init_current_thread first (it gives the
// per-thread semaphore used for synchronous hand-overs to the stack's thread).

#include <net_tcp.h>

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------------------------
// Strings: a pointer and a length, not zero-terminated, never owning.

struct mg_str {
    const char* buf;
    size_t len;
};

struct mg_str mg_str_s(const char* s); // null gives the empty string
struct mg_str mg_str_n(const char* s, size_t n);
// Byte order, like strcmp: <0, 0, >0.
int mg_strcmp(struct mg_str a, struct mg_str b);
// ASCII letters case-insensitively.
int mg_strcasecmp(struct mg_str a, struct mg_str b);
// Compare with a zero-terminated text.
int mg_vcmp(const struct mg_str* a, const char* b);
int mg_vcasecmp(const struct mg_str* a, const char* b);

// Glob match of the whole string: '*' any run without '/', '#' any run including '/', '?' one character.
// `caps` (optional) receives one entry per wildcard, then an entry with a null buf; it must have room.
bool mg_match(struct mg_str str, struct mg_str pattern, struct mg_str* caps);

// ---------------------------------------------------------------------------------------------------------
// Byte buffers: `len` bytes used of `size` allocated (system heap).

struct mg_iobuf {
    uint8_t* buf;
    size_t size, len;
};

// Removes `len` bytes at `offset` (clamped to what is there); returns the bytes removed.
size_t mg_iobuf_del(struct mg_iobuf* io, size_t offset, size_t len);
// Inserts `len` bytes at `offset` (null `buf`: zeros), growing the buffer; returns `len`.
size_t mg_iobuf_add(struct mg_iobuf* io, size_t offset, const void* buf, size_t len);
// Releases the memory.
void mg_iobuf_free(struct mg_iobuf* io);

// ---------------------------------------------------------------------------------------------------------
// Connections and events

// An IPv4 address and port, host byte order (as NetIpAddr).
struct mg_addr {
    uint32_t ip;
    uint16_t port;
};

#define MG_MAX_HTTP_HEADERS 30

struct mg_http_header {
    struct mg_str name, value;
};

// A request (or response), every text pointing into the connection's receive buffer.
struct mg_http_message {
    struct mg_str method, uri, query, proto;
    struct mg_http_header headers[MG_MAX_HTTP_HEADERS]; // unused entries have a null name
    struct mg_str body;    // body.len is the announced Content-Length, which may exceed what has arrived
    struct mg_str head;    // request line and headers, including the blank line
    struct mg_str message; // head and body
};

struct mg_ws_message {
    struct mg_str data;
    uint8_t flags; // flags & 15 is the opcode (WEBSOCKET_OP_*)
};

enum {
    WEBSOCKET_OP_CONTINUE = 0,
    WEBSOCKET_OP_TEXT = 1,
    WEBSOCKET_OP_BINARY = 2,
    WEBSOCKET_OP_CLOSE = 8,
    WEBSOCKET_OP_PING = 9,
    WEBSOCKET_OP_PONG = 10,
};

// Events and what ev_data points to.
enum {
    MG_EV_ERROR,     // const char* error text
    MG_EV_OPEN,      // null: the connection object was created
    MG_EV_POLL,      // uint64_t* mg_millis(): once per mg_mgr_poll
    MG_EV_RESOLVE,   // null (no name resolution: addresses only)
    MG_EV_CONNECT,   // null: a client connection is established
    MG_EV_ACCEPT,    // null: a listener accepted this connection
    MG_EV_TLS_HS,    // (no TLS)
    MG_EV_READ,      // long* bytes just appended to c->recv
    MG_EV_WRITE,     // long* bytes handed to the network stack (reported while more output waits)
    MG_EV_CLOSE,     // null: the connection is about to be freed
    MG_EV_HTTP_HDRS, // mg_http_message*: a request head has arrived (body not yet)
    MG_EV_HTTP_MSG,  // mg_http_message*: the whole request has arrived
    MG_EV_WS_OPEN,   // mg_http_message*: the WebSocket handshake request, after the upgrade
    MG_EV_WS_MSG,    // mg_ws_message*: a data message (text or binary), reassembled
    MG_EV_WS_CTL,    // mg_ws_message*: a control frame (ping, pong, close)
    MG_EV_MQTT_CMD,  // (not built)
    MG_EV_MQTT_MSG,  // (not built)
    MG_EV_MQTT_OPEN, // (not built)
    MG_EV_SNTP_TIME, // (not built)
    MG_EV_WAKEUP,    // mg_str*: the bytes given to mg_wakeup
    MG_EV_USER       // first number free for users
};

struct mg_connection;
struct mg_mgr;
typedef void (*mg_event_handler_t)(struct mg_connection* c, int ev, void* ev_data);

// The user area of a connection, in bytes: room for six pointers (the device's 32 bytes hold as many
// 32-bit pointers; the host's are 64-bit).
#define MG_DATA_SIZE 48

struct mg_connection {
    struct mg_connection* next; // the manager's list
    struct mg_mgr* mgr;
    unsigned long id; // unique within the manager, never 0
    struct mg_addr loc, rem;
    uint8_t netif; // NetIf of the interface the connection arrived on (or left by)
    struct mg_iobuf recv, send;
    mg_event_handler_t fn; // user handler
    void* fn_data;
    mg_event_handler_t pfn; // protocol handler (HTTP, WebSocket); null = detached, raw bytes go to fn
    void* pfn_data;
    uint8_t data[MG_DATA_SIZE]; // user area, zero at the start
    unsigned is_listening : 1;
    unsigned is_client : 1;
    unsigned is_accepted : 1;
    unsigned is_websocket : 1;
    unsigned is_draining : 1; // send what is queued, read nothing more, then close
    unsigned is_closing : 1;  // close at the end of this poll, queued bytes dropped
    unsigned is_readable : 1;
    unsigned is_writable : 1;
    unsigned is_full : 1;      // the receive buffer is at its limit: the peer is held back
    unsigned is_resp : 1;      // an HTTP response is being sent (static file streaming)
    struct mg_conn_impl* impl; // the manager's own bookkeeping
};

struct mg_timer {
    unsigned long id;
    uint64_t period_ms; // milliseconds
    uint64_t expire;    // mg_millis() of the next run; 0 before the first poll
    unsigned flags;     // MG_TIMER_*
    void (*fn)(void* arg);
    void* arg;
    struct mg_timer* next;
};

enum {
    MG_TIMER_ONCE = 0,       // runs once, then stays until mg_timer_free
    MG_TIMER_REPEAT = 1,     // runs every period
    MG_TIMER_RUN_NOW = 2,    // also runs at the first poll
    MG_TIMER_AUTODELETE = 8, // freed after its last run (a once timer after running)
};

struct mg_mgr {
    struct mg_connection* conns;
    struct mg_timer* timers; // head for mg_timer_free
    unsigned long nextid;    // id of the next connection or timer
    struct mg_mgr_impl* impl;
};

// Prepares a manager for the calling thread; mg_mgr_free closes every connection and frees every timer.
void mg_mgr_init(struct mg_mgr* mgr);
void mg_mgr_free(struct mg_mgr* mgr);
// Waits until something happens or `timeout_ms` pass (earlier when a timer is due), then runs every
// pending network event, wake-up and due timer, sends MG_EV_POLL to each connection, and hands queued
// output to the network stack.
void mg_mgr_poll(struct mg_mgr* mgr, int timeout_ms);

// Enables mg_wakeup for this manager. True on success.
bool mg_wakeup_init(struct mg_mgr* mgr);
// Any thread: copies `len` bytes of `buf` and has the manager's thread deliver them to connection
// `conn_id` as MG_EV_WAKEUP (ev_data an mg_str*). Dropped when no connection has that id by then. False
// when the manager has no wake-up channel.
bool mg_wakeup(struct mg_mgr* mgr, unsigned long conn_id, const void* buf, size_t len);

// Listens on "scheme://address:port" (scheme "tcp" or "http"; address an IPv4 address, "0.0.0.0" for every
// interface). Null when the port cannot be bound. mg_http_listen adds the HTTP protocol handler to every
// accepted connection.
struct mg_connection* mg_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn, void* fn_data);
struct mg_connection* mg_http_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn,
                                     void* fn_data);
// Opens a raw TCP client connection to "tcp://a.b.c.d:port"; MG_EV_CONNECT when established, MG_EV_ERROR
// then MG_EV_CLOSE when it fails. Null for an unusable URL. Only the device's own address 127.0.0.1 can
// be reached so far.
struct mg_connection* mg_connect(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn, void* fn_data);

// Limits that keep one peer from holding the device's memory or connections. They apply to every
// accepted connection; the figures are the device's.
//
// - Accepted connections per interface at once: MG_MAX_CONNS_WIFI, MG_MAX_CONNS_USB (the owner's computer),
//   MG_MAX_CONNS_LOOPBACK (the device's own relays). A further one is reset as it arrives, so peers of one
//   interface (Wi-Fi) never take the room of another's (USB, loopback).
// - A request head must arrive whole within MG_HEAD_TIMEOUT_MS of its first byte, else the peer gets
//   408 and the connection closes.
// - A connection on which nothing moves for MG_IDLE_TIMEOUT_MS (no byte received, no output taken by the
//   peer) closes: MG_EV_ERROR "idle time-out", then MG_EV_CLOSE as for any close. A WebSocket may stay
//   quiet for ever while none of its output waits. Output stuck at a peer that does not read ends the
//   connection with a reset, so that nothing of it stays behind in the network stack.
// - While more than MG_SEND_HIGH_WATER bytes of output wait for the peer, nothing more is read from the
//   connection (no further request, frame or MG_EV_READ; TCP holds the peer back); reading resumes once
//   the peer has taken its output.
// - Output beyond MG_MAX_SEND bytes queued at once is refused: the send fails and the connection closes.
//
// An endpoint that holds something for a connection (an open file, a key held down) learns of every end of
// it, a time-out included, from MG_EV_CLOSE.
#define MG_MAX_CONNS_WIFI 16
#define MG_MAX_CONNS_USB 64
#define MG_MAX_CONNS_LOOPBACK 16
#define MG_HEAD_TIMEOUT_MS 10000
#define MG_IDLE_TIMEOUT_MS 30000
#define MG_SEND_HIGH_WATER (64u * 1024u)
#define MG_MAX_SEND (256u * 1024u)

// Queues bytes for sending. False when the connection is closing, or when the bytes would take its queued
// output beyond MG_MAX_SEND (nothing is queued then, and the connection closes).
bool mg_send(struct mg_connection* c, const void* buf, size_t len);
size_t mg_printf(struct mg_connection* c, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
size_t mg_vprintf(struct mg_connection* c, const char* fmt, va_list* ap);

// ---------------------------------------------------------------------------------------------------------
// HTTP

// "HTTP/1.1 <status> <reason>\r\n", the extra `headers` (each ending in "\r\n", may be null),
// "Content-Length: <n>\r\n\r\n" and the formatted body.
void mg_http_reply(struct mg_connection* c, int status_code, const char* headers, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The value of a header, by case-insensitive name; null when absent.
struct mg_str* mg_http_get_header(struct mg_http_message* hm, const char* name);
// The URL-decoded value of a query (or form) variable into dst (zero-terminated). Returns its length; -1
// when absent or badly encoded (dst then empty), -2 or -3 when dst is too small (or null/empty).
int mg_http_get_var(const struct mg_str* buf, const char* name, char* dst, size_t dst_len);
// %XX and (form encoding) '+' decoded into dst (zero-terminated); the length, or -1 when dst is too small
// or an escape is broken.
int mg_url_decode(const char* src, size_t src_len, char* dst, size_t dst_len, int is_form_url_encoded);
// True when no path component is "..".
bool mg_path_is_sane(struct mg_str path);
// The status code of a response message; -1 when it is not one.
int mg_http_status(const struct mg_http_message* hm);

// File-system operation table for static files.
struct mg_fs {
    int (*st)(const char* path, size_t* size, time_t* mtime); // 0 when absent, else MG_FS_* flags
    void (*ls)(const char* path, void (*fn)(const char* name, void* userdata), void* userdata);
    void* (*op)(const char* path, int flags); // null on failure
    void (*cl)(void* fd);
    size_t (*rd)(void* fd, void* buf, size_t len);
    size_t (*wr)(void* fd, const void* buf, size_t len);
    size_t (*sk)(void* fd, size_t offset);
    bool (*mv)(const char* from, const char* to);
    bool (*rm)(const char* path);
    bool (*mkd)(const char* path);
};

enum { MG_FS_READ = 1, MG_FS_WRITE = 2, MG_FS_DIR = 4 };

struct mg_http_serve_opts {
    const char* root_dir;      // folder the URIs are resolved in
    const char* ssi_pattern;   // (not supported)
    const char* extra_headers; // appended to the response headers, each ending in "\r\n"
    const char* mime_types;    // "ext=type,..." overriding the built-in types; ext "*" matches every file
    const char* page404;       // file served (status 404) when the file is absent
    struct mg_fs* fs;          // the files (required)
};

// Serves the file the request URI names below root_dir: the URI is URL-decoded; a path with a ".."
// component or a decoded '/' or '\\' inside a component is refused (400); a folder serves its
// "index.html"; absent: 404 (or page404). The file streams in chunks as send room frees.
void mg_http_serve_dir(struct mg_connection* c, struct mg_http_message* hm,
                       const struct mg_http_serve_opts* opts);
// Serves one file; 404 when it is absent.
void mg_http_serve_file(struct mg_connection* c, struct mg_http_message* hm, const char* path,
                        const struct mg_http_serve_opts* opts);

// ---------------------------------------------------------------------------------------------------------
// WebSocket

// Answers the WebSocket handshake of `hm` (101 with Sec-WebSocket-Accept, then the formatted extra headers,
// each ending in "\r\n"; fmt may be null) and turns the connection into a WebSocket: MG_EV_WS_OPEN follows
// before it returns. A request that is no upgrade (no "Upgrade: websocket" header, no "Sec-WebSocket-Key"
// of 1 to 64 characters) gets 426 "WS upgrade expected" instead, the connection drains and stays no
// WebSocket (c->is_websocket tells the caller which happened).
//
// Frames from the peer must follow the protocol: a client's frames masked (a server's unmasked), no
// reserved bit set, known opcodes, text messages (and close reasons) valid UTF-8. A frame that breaks it
// closes the WebSocket with the standard status: 1002 protocol error, 1007 invalid text, 1009 too big.
void mg_ws_upgrade(struct mg_connection* c, struct mg_http_message* hm, const char* fmt, ...);
// Sends one frame (op: WEBSOCKET_OP_*); returns the bytes queued.
size_t mg_ws_send(struct mg_connection* c, const void* buf, size_t len, int op);
size_t mg_ws_printf(struct mg_connection* c, int op, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------------------------------------
// Timers and time

// A timer on the manager: `fn(arg)` runs on the manager's thread inside mg_mgr_poll every `period_ms`
// (MG_TIMER_REPEAT) or once. The manager owns it: mg_timer_free(&mgr->timers, t) removes and frees it (also
// from its own callback; a timer not in the list is a crash), mg_mgr_free frees the rest.
struct mg_timer* mg_timer_add(struct mg_mgr* mgr, uint64_t period_ms, unsigned flags, void (*fn)(void*),
                              void* arg);
void mg_timer_free(struct mg_timer** head, struct mg_timer* t);
// Milliseconds of the kernel's clock (the system tick), not wrapping: the wraps of the 32-bit tick are
// carried as long as some manager polls at least once in 49 days (a server's poll does every few seconds).
// The count starts over with the first manager made after none lived (a restarted device).
uint64_t mg_millis(void);
// Fills `buf` from the random generator (WebSocket client masks).
void mg_random(void* buf, size_t len);

// ---------------------------------------------------------------------------------------------------------
// Logging of the library itself

enum { MG_LL_NONE, MG_LL_ERROR, MG_LL_INFO, MG_LL_DEBUG, MG_LL_VERBOSE };

// Lines at or below `level` are written (default MG_LL_ERROR).
void mg_log_set(int level);
// Every line goes to `fn(level, source file, source line, message, param)`; the message has no line end.
// Null restores the default (the system log under "Mongoose").
typedef void (*mg_log_line_fn)(int level, const char* file, int line, const char* message, void* param);
void mg_log_set_line_fn(mg_log_line_fn fn, void* param);
// Character output: "<file>:<line> <message>\n" one character at a time, in place of the line hook.
void mg_log_set_fn(void (*fn)(char c, void* param), void* param);

#ifdef __cplusplus
}
#endif

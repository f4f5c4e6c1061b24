// SPDX-License-Identifier: Apache-2.0
#pragma once

// Route tables of the web server and the connection hooks of endpoints that take a connection over.
//
// A route (HttpHandler) names a path prefix and a method pattern ('*' any, '?' one character, '#' any
// including '/'). Routes live in constant tables and are linked into an HttpHandlersList once, at start-up;
// the list keeps the table order and the first route that takes a request wins. Everything here runs on the
// web server thread ("WebSrv"), the only thread that touches a connection.

#include "core/kivo_string.h"

#include <stddef.h>
#include <stdint.h>

struct mg_connection;
struct mg_http_message;
struct mg_iobuf;
struct mg_str;
struct mg_ws_message;

enum HttpHandlerType : uint8_t {
    HttpHandlerCustom = 0, // on_request / on_headers decide
    HttpHandlerFile = 1,   // serves the file `path` through the storage bridge
    HttpHandlerDir = 2,    // serves files below the directory `path` through the storage bridge
};

// A custom route's callback. `path` is the request path less the route's prefix and less one leading "/";
// `ctx` is the route context made by ctx_alloc (null without one). Returns true when the request was taken
// care of (answered, or taken over); false lets the walk go on to the next route.
typedef bool (*HttpHandlerCallback)(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

struct HttpHandler {
    const char* uri;    // path prefix; "" matches every path
    const char* method; // method pattern: "GET", "POST", "DELETE", "OPTIONS" or "*"
    HttpHandlerType type;
    // File and directory routes.
    const char* path;              // the file, or the root directory (a storage path)
    const char* mime_types_custom; // extra MIME mapping ("ext=type,..."), or null
    const char* extra_headers;     // appended to the response headers, or null
    // Custom routes.
    void* (*ctx_alloc)(void);       // optional: the route context, made when the route is added
    void (*ctx_free)(void* ctx);    // optional
    HttpHandlerCallback on_request; // the whole request has arrived; null: never a candidate then
    HttpHandlerCallback on_headers; // optional: the request head has arrived, the body not yet read
};

struct HttpHandlerInstance {
    const HttpHandler* handler; // constant table entry, not owned
    void* context;              // from ctx_alloc, owned
    HttpHandlerInstance* next;
};

struct HttpHandlersList {
    HttpHandlerInstance* head;
};

// Links one route in at the head of the list, making its context first.
void http_handler_add(HttpHandlersList* list, const HttpHandler* handler);
// Adds a whole table, last entry first, so that the list order equals the table order.
void http_handlers_add_table(HttpHandlersList* list, const HttpHandler* table, size_t count);
// A new list holding a table (for a group that dispatches again through routes of its own).
HttpHandlersList* http_handlers_list_alloc(const HttpHandler* table, size_t count);
// Frees the list's routes (with their contexts) and the list itself.
void http_handlers_list_free(HttpHandlersList* list);
// Frees the routes of a list that the caller owns; the list is empty afterwards.
void http_handlers_clear(HttpHandlersList* list);

// Request routing: the first candidate (prefix and method match) whose on_request returns true takes the
// request; file and directory routes always take it. Returns false when nothing took it.
bool http_handle_request(const KivoString* path, HttpHandlersList* list, mg_connection* c,
                         mg_http_message* hm);
// Head routing: the same walk over custom routes with on_headers; the first that returns true ends it.
bool http_handle_headers(const KivoString* path, HttpHandlersList* list, mg_connection* c,
                         mg_http_message* hm);

// ---- Connection hooks ---------------------------------------------------------------------------------
// An endpoint that takes a connection over (a WebSocket, a streamed body) fills these in the connection's
// 32-byte user area; the server's event handler calls through them. All run on the web server thread.

typedef void (*HttpWsOnOpen)(mg_connection* c, void* context);
// A data frame (MG_EV_WS_MSG) or a control frame (MG_EV_WS_CTL).
typedef void (*HttpWsOnMessage)(mg_connection* c, mg_ws_message* wm, void* context);
// Raw bytes of a taken-over connection in `buf` (the connection's receive buffer); the hook consumes what
// it used (mg_iobuf_del, or buf->len = 0).
typedef void (*HttpRawOnData)(mg_connection* c, mg_iobuf* buf, void* context);
typedef void (*HttpOnClose)(mg_connection* c, void* context);
// The bytes another thread handed to mg_wakeup for this connection.
typedef void (*HttpOnWakeup)(mg_connection* c, mg_str* data, void* context);

struct ConnectionContext {
    union {
        struct {
            HttpWsOnOpen on_open;
            HttpWsOnMessage on_message;
        } ws;
        struct {
            HttpRawOnData on_data;
        } raw;
    };
    HttpOnClose on_close;
    HttpOnWakeup on_wakeup;
    void* context; // the endpoint's per-connection state, owned by the endpoint (freed in on_close)
};

// The hooks living in the connection's user area (zero on a new connection).
ConnectionContext* http_connection_context(mg_connection* c);

// What a WebSocket endpoint hands its connection to.
struct HttpWsHooks {
    HttpWsOnOpen on_open;       // optional: the connection has just become a WebSocket
    HttpWsOnMessage on_message; // required
    HttpOnClose on_close;       // optional
    HttpOnWakeup on_wakeup;     // optional: for endpoints that push data from other threads
};

// The one way an endpoint answers a WebSocket upgrade (in its on_request). True: the connection is a
// WebSocket now, on_open has run, and every later event goes to `hooks` with `context` (on_close at its
// end). False: the request was no valid upgrade; its refusal is sent and the connection drains, no hook is
// left on it and none will ever run, and `context` is still the caller's (to free, when it made one).
bool http_ws_upgrade(mg_connection* c, mg_http_message* hm, const HttpWsHooks* hooks, void* context);

// True when the connection is taken over for its raw body (the parser is detached and it is no WebSocket):
// its reads go to raw.on_data. The hooks' union holds the raw member exactly then, the ws member exactly
// while c->is_websocket.
bool http_connection_is_raw(const mg_connection* c);

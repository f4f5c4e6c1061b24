// SPDX-License-Identifier: Apache-2.0
// The web server service: one thread, one connection manager, the top-level routes and the event handler
// that calls through each connection's hooks.

#include "web_server.h"
#include "web_server_i.h"

#include "http_api/http_api.h"
#include "http_api/http_api_common.h"
#include "http_api/http_api_files.h"
#include "http_fs.h"

#include "applications_entries.h"
#include "network.h"
#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <atomic>

namespace {

// Upper bound for one mg_mgr_poll call. The service loop wakes at least once a second even when no
// socket is ready.
constexpr int kPollTimeoutMs = 1000;
// Passed to mg_log_set in web_server_alloc, so the library's lines below info level are not
// written.
constexpr int kLibraryLogLevel = MG_LL_INFO;

// Read by other threads (web_srv_get_mgr).
std::atomic<WebServer*> g_server = nullptr;

} // namespace

// Each accepted connection is routed through this table by http_handle_headers and
// http_handle_request. The entry with an empty uri serves the www/ asset folder for GET, with the
// CORS headers added.
const HttpHandler handlers_root[] = {
    {.uri = "/api",
     .method = "*",
     .type = HttpHandlerCustom,
     .ctx_alloc = http_api_root_ctx_alloc,
     .ctx_free = http_api_root_ctx_free,
     .on_request = http_api_root_on_request,
     .on_headers = http_api_root_on_headers},
    {.uri = "/api", .method = "OPTIONS", .type = HttpHandlerCustom, .on_request = http_api_preflight},
    {.uri = "/ws_test", .method = "GET", .type = HttpHandlerCustom, .on_request = ws_test_on_request},
    {.uri = "",
     .method = "GET",
     .type = HttpHandlerDir,
     .path = APP_ASSETS_PATH("www/"),
     .extra_headers = HTTP_HEADERS_CORS},
};
// Derived from the array, so adding a route to the table needs no other change.
const size_t handlers_root_count = sizeof(handlers_root) / sizeof(handlers_root[0]);

// Every connection of the listener comes here, and c->fn_data is the WebServer given to
// mg_http_listen. Per-connection hooks set by an endpoint (raw data, WebSocket, wake-up, close)
// are called here, with the endpoint's own context pointer.
void http_event_handler(mg_connection* c, int ev, void* ev_data) {
    WebServer* server = static_cast<WebServer*>(c->fn_data);
    ConnectionContext* hooks = http_connection_context(c);
    switch (ev) {
    case MG_EV_READ:
        // Raw mode is for a connection an endpoint has taken over. It gets the whole receive
        // buffer on each read, instead of HTTP parsing.
        if (http_connection_is_raw(c) && hooks->raw.on_data != nullptr) {
            hooks->raw.on_data(c, &c->recv, hooks->context);
        }
        break;
    case MG_EV_CLOSE:
        // Lets the endpoint free its per-connection context. ws_test, for example, drops its tick
        // timer and its WsTestClient here.
        if (hooks->on_close != nullptr) {
            hooks->on_close(c, hooks->context);
        }
        break;
    // Fires once the request head is parsed, before the body. mg_str is not zero-terminated, so
    // the uri is copied byte by byte into a KivoString for the router. The result is ignored: a
    // head that no route claims is still handled at MG_EV_HTTP_MSG.
    case MG_EV_HTTP_HDRS: {
        mg_http_message* hm = static_cast<mg_http_message*>(ev_data);
        KivoString* path = kivo_string_alloc();
        for (size_t i = 0; i < hm->uri.len; ++i) {
            kivo_string_push_back(path, hm->uri.buf[i]);
        }
        (void)http_handle_headers(path, &server->handlers, c, hm);
        kivo_string_free(path);
        break;
    }
    case MG_EV_HTTP_MSG: {
        // A connection taken over in the head phase (streamed body, WebSocket) is the endpoint's now.
        if (hooks->raw.on_data != nullptr) {
            break;
        }
        mg_http_message* hm = static_cast<mg_http_message*>(ev_data);
        KivoString* path = kivo_string_alloc();
        for (size_t i = 0; i < hm->uri.len; ++i) {
            kivo_string_push_back(path, hm->uri.buf[i]);
        }
        // No route accepted the request, so the client gets 400 with the API's error body.
        if (!http_handle_request(path, &server->handlers, c, hm)) {
            http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        }
        kivo_string_free(path);
        break;
    }
    case MG_EV_WS_OPEN:
        // is_websocket is checked, so a connection whose upgrade was refused (426) never reaches
        // the hooks even if they were registered.
        if (c->is_websocket && hooks->ws.on_open != nullptr) {
            hooks->ws.on_open(c, hooks->context);
        }
        break;
    // Control frames (ping, pong, close) go to the same hook. ws_test keeps only text frames by
    // testing the opcode bits of flags.
    case MG_EV_WS_MSG:
    case MG_EV_WS_CTL:
        if (c->is_websocket && hooks->ws.on_message != nullptr) {
            hooks->ws.on_message(c, static_cast<mg_ws_message*>(ev_data), hooks->context);
        }
        break;
    // ev_data is the buffer given to mg_wakeup by another thread or a timer. This is how ws_test's
    // "Tick" reaches its connection.
    case MG_EV_WAKEUP:
        if (hooks->on_wakeup != nullptr) {
            hooks->on_wakeup(c, static_cast<mg_str*>(ev_data), hooks->context);
        }
        break;
    default:
        break;
    }
}

WebServer* web_server_alloc(void) {
    http_fs_bind(static_cast<Storage*>(kivo_record_open(RECORD_STORAGE)));
    // The library writes its lines to the system log under "Mongoose" by default.
    mg_log_set(kLibraryLogLevel);

    // The memory comes from kivo_malloc and is not zeroed. mg_mgr_init and the handler table fill
    // what the server reads.
    WebServer* server = static_cast<WebServer*>(kivo_malloc(sizeof(WebServer)));
    mg_mgr_init(&server->mgr);
    // Must follow mg_mgr_init. Other threads' mg_wakeup calls need the wake-up pipe, so a failure
    // here stops the device.
    kivo_check(mg_wakeup_init(&server->mgr));
    http_handlers_add_table(&server->handlers, handlers_root, handlers_root_count);
    http_api_assets_prepare();
    // A failed listen is only logged. The server is still returned and polled, with no
    // connections.
    server->listener = mg_http_listen(&server->mgr, WEB_SERVER_URL, http_event_handler, server);
    if (server->listener == nullptr) {
        kivo_log_print_format(KivoLogLevelError, TAG_WEB_SERVER, "Failed to listen on %s", WEB_SERVER_URL);
    }
    // Published last, so web_srv_get_mgr never hands out a manager whose wake-up is not set up
    // yet.
    g_server = server;
    return server;
}

void web_server_poll(WebServer* server, int timeout_ms) {
    mg_mgr_poll(&server->mgr, timeout_ms);
}

// Undoes web_server_alloc in reverse order. The check confirms that the published server is the
// one freed.
void web_server_free(WebServer* server) {
    kivo_check(server == g_server);
    // Cleared before the manager goes, so other threads asking web_srv_get_mgr get null instead of
    // a freed manager.
    g_server = nullptr;
    // Closing the connections fires MG_EV_CLOSE through http_event_handler, so endpoint hooks free
    // their contexts while the routes still exist.
    mg_mgr_free(&server->mgr);
    http_handlers_clear(&server->handlers);
    kivo_free(server);
    kivo_record_close(RECORD_STORAGE);
    http_fs_bind(nullptr);
}

// Null before web_server_alloc has run and after web_server_free.
mg_mgr* web_srv_get_mgr(void) {
    WebServer* server = g_server.load();
    return server != nullptr ? &server->mgr : nullptr;
}

// The network record is opened and the thread readied for the network stack before
// web_server_alloc, as that call requires. The poll loop never ends, so the return is never
// reached.
int32_t web_srv_start(void* context) {
    (void)context;
    (void)kivo_record_open(RECORD_NETWORK);
    network_init_current_thread();
    WebServer* server = web_server_alloc();
    for (;;) {
        web_server_poll(server, kPollTimeoutMs);
    }
    return 0;
}

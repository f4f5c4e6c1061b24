// SPDX-License-Identifier: Apache-2.0
#pragma once

// The service's own pieces, split so that a test can run the server in a thread of its own and stop it.

#include "http_handler.h"

#include <net/mg.h>

#define TAG_WEB_SERVER "WebSrv"

struct WebServer {
    mg_mgr mgr;
    HttpHandlersList handlers;
    mg_connection* listener;
};

// Sets the server up on the calling thread (which becomes its thread): the storage bridge, the manager
// with its wake-up, the top-level routes, the asset folder and the listener. The thread must be ready for
// the network stack (network_init_current_thread).
WebServer* web_server_alloc(void);
// One poll of the manager.
void web_server_poll(WebServer* server, int timeout_ms);
// Closes every connection and frees the server (tests; the service never stops).
void web_server_free(WebServer* server);

// The event handler of every server connection.
void http_event_handler(mg_connection* c, int ev, void* ev_data);

// The top-level routes.
extern const HttpHandler handlers_root[];
extern const size_t handlers_root_count;

// /ws_test: the WebSocket echo test.
bool ws_test_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

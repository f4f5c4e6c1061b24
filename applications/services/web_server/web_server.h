// SPDX-License-Identifier: Apache-2.0
#pragma once

// The web server service ("WebSrv"): the HTTP and WebSocket server on TCP port 80 with the API under /api.
// Its thread owns every connection; other threads reach one only through the manager's wake-up.

struct mg_mgr;

#define WEB_SERVER_URL "http://0.0.0.0:80"

// The server's connection manager, for mg_wakeup from any thread (and, on the server thread, for timers).
// Null until the service has started.
mg_mgr* web_srv_get_mgr(void);

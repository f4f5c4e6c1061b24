// SPDX-License-Identifier: Apache-2.0
// /ws_test: a WebSocket that echoes text frames and sends "Tick" every second. The tick comes from a
// manager timer through the wake-up, the path every other thread's data takes to a connection.

#include "web_server_i.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#define TAG "WsTest"

namespace {

constexpr uint64_t kTickPeriodMs = 1000;
constexpr char kTick[] = "Tick";
// Bytes of a message written to the log: a line is written under the log lock, and a whole message of
// 128 KB would hold every other thread's logging up for seconds.
constexpr size_t kLoggedPrefix = 128;

struct WsTestClient {
    mg_mgr* mgr;
    unsigned long conn_id;
    mg_timer* timer;
};

void ws_test_tick(void* arg) {
    WsTestClient* client = static_cast<WsTestClient*>(arg);
    (void)mg_wakeup(client->mgr, client->conn_id, kTick, sizeof(kTick) - 1);
}

void ws_test_on_open(mg_connection* c, void* context) {
    WsTestClient* client = static_cast<WsTestClient*>(context);
    client->timer = mg_timer_add(c->mgr, kTickPeriodMs, MG_TIMER_REPEAT, ws_test_tick, client);
}

void ws_test_on_message(mg_connection* c, mg_ws_message* wm, void* context) {
    (void)context;
    if ((wm->flags & 15) != WEBSOCKET_OP_TEXT) {
        return;
    }
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Msg flags: %02X len: %u", wm->flags,
                          static_cast<unsigned>(wm->data.len));
    const bool cut = wm->data.len > kLoggedPrefix;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "%.*s%s",
                          static_cast<int>(cut ? kLoggedPrefix : wm->data.len), wm->data.buf,
                          cut ? "..." : "");
    (void)mg_ws_send(c, wm->data.buf, wm->data.len, WEBSOCKET_OP_TEXT);
}

void ws_test_on_wakeup(mg_connection* c, mg_str* data, void* context) {
    (void)context;
    (void)mg_ws_send(c, data->buf, data->len, WEBSOCKET_OP_TEXT);
}

void ws_test_on_close(mg_connection* c, void* context) {
    WsTestClient* client = static_cast<WsTestClient*>(context);
    if (client->timer != nullptr) {
        mg_timer_free(&c->mgr->timers, client->timer);
    }
    kivo_free(client);
    *http_connection_context(c) = {};
}

} // namespace

bool ws_test_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(path) || mg_http_get_header(hm, "Sec-WebSocket-Key") == nullptr) {
        return false;
    }
    static const HttpWsHooks kHooks = {
        .on_open = ws_test_on_open,
        .on_message = ws_test_on_message,
        .on_close = ws_test_on_close,
        .on_wakeup = ws_test_on_wakeup,
    };
    WsTestClient* client = static_cast<WsTestClient*>(kivo_malloc(sizeof(WsTestClient)));
    client->mgr = c->mgr;
    client->conn_id = c->id;
    if (!http_ws_upgrade(c, hm, &kHooks, client)) {
        kivo_free(client);
    }
    return true;
}

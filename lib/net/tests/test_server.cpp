// SPDX-License-Identifier: Apache-2.0
#include "test_server.h"

#include "mg_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mg_test {

namespace {

// Guards g_events; log_event, server_events and clear_server_events all take it before touching
// the list.
std::mutex g_mutex;
std::vector<std::string> g_events;
// Holds the id of the connection that asked GET /wait last; start_test_server resets it to 0.
std::atomic<unsigned long> g_waiting{0};
std::string g_root;
std::atomic<bool> g_hold{false};
// Length of c->recv at the latest upload_feed call; it is stored before the hold check, so it
// stays current while the upload is held.
std::atomic<size_t> g_held{0};
// Id of the last connection that began POST /upload; set_upload_hold searches the manager's
// connections for it to resume feeding.
unsigned long g_upload_id = 0;
std::function<void()> g_close_late_hook;

void log_event(const std::string& event) {
    std::lock_guard lock(g_mutex);
    g_events.push_back(event);
}

// Per-connection upload state kept in c->data: left counts body bytes still to consume, total
// those consumed, hash the running fnv1a and max_held the largest c->recv length seen.
struct Upload {
    size_t left;
    size_t total;
    uint32_t hash;
    size_t max_held;
};
static_assert(sizeof(Upload) <= MG_DATA_SIZE);

Upload* upload_of(mg_connection* c) {
    return reinterpret_cast<Upload*>(c->data);
}

// Consumes at most left bytes from the front of c->recv, so bytes after the body stay for later;
// e.g. left 10 with 25 bytes held gives n 10, left 0 and the reply.
void upload_feed(mg_connection* c) {
    Upload* upload = upload_of(c);
    upload->max_held = std::max(upload->max_held, c->recv.len);
    g_held.store(c->recv.len);
    // While held nothing is consumed, so c->recv keeps growing and max_held records its peak.
    if (g_hold.load()) {
        return;
    }
    const size_t n = std::min(upload->left, c->recv.len);
    // The previous hash is passed as the seed, so hashing the body in pieces gives the same value
    // as hashing it whole.
    upload->hash = fnv1a(std::string(reinterpret_cast<const char*>(c->recv.buf), n), upload->hash);
    upload->total += n;
    upload->left -= n;
    mg_iobuf_del(&c->recv, 0, n);
    if (upload->left == 0) {
        mg_http_reply(c, 200, "", "%zu %08x %zu\n", upload->total, upload->hash, upload->max_held);
        // is_draining lets the reply go out before the connection closes.
        c->is_draining = 1;
    }
}

bool is(mg_http_message* hm, const char* method, const char* uri) {
    return mg_vcmp(&hm->method, method) == 0 && mg_vcmp(&hm->uri, uri) == 0;
}

void handler(mg_connection* c, int ev, void* ev_data) {
    switch (ev) {
    case MG_EV_ACCEPT:
        log_event("ACCEPT " + std::to_string(c->netif));
        break;
    case MG_EV_HTTP_HDRS: {
        auto* hm = static_cast<mg_http_message*>(ev_data);
        const std::string uri(hm->uri.buf, hm->uri.len);
        // Logs the URI, the declared body length and how many body bytes already arrived with the
        // head.
        log_event("HDRS " + uri + " " + std::to_string(hm->body.len) + " " +
                  std::to_string(c->recv.len - hm->head.len));
        // Upload state starts with the fnv1a default seed; clearing pfn marks the connection as
        // taken over, which the MG_EV_READ case checks, and the head is dropped so c->recv holds
        // only body bytes.
        if (is(hm, "POST", "/upload")) {
            *upload_of(c) = Upload{hm->body.len, 0, 2166136261u, 0};
            g_upload_id = c->id;
            c->pfn = nullptr;
            mg_iobuf_del(&c->recv, 0, hm->head.len);
            upload_feed(c);
        }
        break;
    }
    case MG_EV_READ:
        // Only server-side connections taken over by /upload are fed here.
        if (c->pfn == nullptr && !c->is_client) {
            upload_feed(c);
        }
        break;
    case MG_EV_HTTP_MSG: {
        auto* hm = static_cast<mg_http_message*>(ev_data);
        log_event("MSG " + std::string(hm->uri.buf, hm->uri.len) + " " + std::to_string(hm->body.len));
        if (is(hm, "GET", "/hello")) {
            mg_http_reply(c, 200, "Content-Type: text/plain\r\n", "hello\n");
        } else if (is(hm, "GET", "/netif")) {
            mg_http_reply(c, 200, "", "%u", static_cast<unsigned>(c->netif));
        } else if (is(hm, "POST", "/echo")) {
            // Writes the status line and Content-Length by hand, then the body bytes unchanged.
            mg_printf(c, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", hm->body.len);
            mg_send(c, hm->body.buf, hm->body.len);
        } else if (is(hm, "GET", "/drain")) {
            mg_http_reply(c, 200, "", "bye\n");
            c->is_draining = 1;
        } else if (is(hm, "GET", "/close-late")) {
            if (g_close_late_hook) {
                g_close_late_hook();
            }
            // No reply is sent; the hook runs first, on the thread running the handler.
            c->is_closing = 1;
        } else if (mg_vcmp(&hm->method, "GET") == 0 && hm->uri.len > 8 &&
                   std::strncmp(hm->uri.buf, "/status/", 8) == 0) {
            // The status is parsed from the rest of the URI, e.g. /status/404 gives 404; the
            // length check requires at least one character after the prefix.
            mg_http_reply(c, std::atoi(std::string(hm->uri.buf + 8, hm->uri.len - 8).c_str()), "", "%s", "");
        } else if (is(hm, "GET", "/wait")) {
            // No reply here; MG_EV_WAKEUP later replies with the data it carries.
            g_waiting.store(c->id);
        } else if (is(hm, "GET", "/ws")) {
            mg_ws_upgrade(c, hm, "X-Test: %d\r\n", 1);
        } else if (mg_vcmp(&hm->method, "GET") == 0 || mg_vcmp(&hm->method, "HEAD") == 0) {
            mg_http_serve_opts opts{};
            opts.root_dir = g_root.c_str();
            opts.extra_headers = "Access-Control-Allow-Origin: *\r\n";
            opts.mime_types = "css=text/x-test-css";
            opts.fs = posix_fs();
            mg_http_serve_dir(c, hm, &opts);
        } else {
            mg_http_reply(c, 405, "", "Method Not Allowed\n");
        }
        break;
    }
    case MG_EV_WS_OPEN:
        log_event("WS_OPEN");
        break;
    case MG_EV_WS_MSG: {
        auto* wm = static_cast<mg_ws_message*>(ev_data);
        const std::string data(wm->data.buf, wm->data.len);
        // The low four bits of flags are the WebSocket opcode; the echo is sent back with the same
        // opcode.
        log_event("WS_MSG " + std::to_string(wm->flags & 15) + " " + std::to_string(data.size()));
        if (data == "ping-me") {
            // The ping goes out before the echo of the same message.
            mg_ws_send(c, "p", 1, WEBSOCKET_OP_PING);
        }
        mg_ws_send(c, wm->data.buf, wm->data.len, wm->flags & 15);
        break;
    }
    case MG_EV_WS_CTL: {
        auto* wm = static_cast<mg_ws_message*>(ev_data);
        log_event("WS_CTL " + std::to_string(wm->flags & 15));
        break;
    }
    case MG_EV_WAKEUP: {
        auto* data = static_cast<mg_str*>(ev_data);
        log_event("WAKEUP " + std::to_string(data->len));
        // The wake-up data becomes the whole reply body.
        mg_http_reply(c, 200, "", "%.*s", static_cast<int>(data->len), data->buf);
        break;
    }
    case MG_EV_CLOSE:
        // The listening connection's own close is not logged.
        if (!c->is_listening) {
            log_event("CLOSE");
        }
        break;
    default:
        break;
    }
}

} // namespace

// Resets the shared state before listening; ASSERT_NE returns from this function when the listener
// cannot be created.
void start_test_server(mg_mgr* mgr, const std::string& www_root) {
    clear_server_events();
    g_waiting.store(0);
    g_hold.store(false);
    g_held.store(0);
    g_root = www_root;
    ASSERT_NE(mg_http_listen(mgr, "http://0.0.0.0:80", handler, nullptr), nullptr);
}

std::vector<std::string> server_events() {
    std::lock_guard lock(g_mutex);
    return g_events;
}

void clear_server_events() {
    std::lock_guard lock(g_mutex);
    g_events.clear();
}

bool has_event(const std::string& event) {
    // Searches a copy, so the mutex is not held during the search.
    const std::vector<std::string> events = server_events();
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Clearing the hold feeds the upload connection at once, because bytes already in c->recv would
// otherwise wait for the next read; if that connection is gone, nothing is fed.
void set_upload_hold(bool hold) {
    g_hold.store(hold);
    if (!hold) {
        for (mg_connection* c = server_mgr()->conns; c != nullptr; c = c->next) {
            if (c->id == g_upload_id) {
                upload_feed(c);
            }
        }
    }
}

size_t upload_held() {
    return g_held.load();
}

unsigned long waiting_connection() {
    return g_waiting.load();
}

// 32-bit FNV-1a: each byte, taken as unsigned, is XORed in, then the hash is multiplied by
// 16777619.
uint32_t fnv1a(const std::string& data, uint32_t hash) {
    for (const char c : data) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

void set_close_late_hook(std::function<void()> hook) {
    g_close_late_hook = std::move(hook);
}

} // namespace mg_test

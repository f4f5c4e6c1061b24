// SPDX-License-Identifier: Apache-2.0
// Route lists and the two walks over them (head phase and message phase).

#include "http_handler.h"
#include "http_fs.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

// http_connection_context lays ConnectionContext over the connection's data bytes, so it must fit
// there.
static_assert(sizeof(ConnectionContext) <= sizeof(static_cast<mg_connection*>(nullptr)->data),
              "the connection hooks must fit the connection's user area");

// Prepends, so the most recently added route is walked first. Only custom handlers with ctx_alloc
// get a context of their own.
void http_handler_add(HttpHandlersList* list, const HttpHandler* handler) {
    kivo_check(list && handler && handler->uri && handler->method);
    HttpHandlerInstance* instance =
        static_cast<HttpHandlerInstance*>(kivo_malloc(sizeof(HttpHandlerInstance)));
    instance->handler = handler;
    if (handler->type == HttpHandlerCustom && handler->ctx_alloc != nullptr) {
        instance->context = handler->ctx_alloc();
    }
    instance->next = list->head;
    list->head = instance;
}

void http_handlers_add_table(HttpHandlersList* list, const HttpHandler* table, size_t count) {
    kivo_check(table || count == 0);
    // Adds back to front so that, after prepending, the list walks in table order: adding C, B, A
    // leaves A at the head.
    for (size_t i = count; i > 0; --i) {
        http_handler_add(list, &table[i - 1]);
    }
}

HttpHandlersList* http_handlers_list_alloc(const HttpHandler* table, size_t count) {
    HttpHandlersList* list = static_cast<HttpHandlersList*>(kivo_malloc(sizeof(HttpHandlersList)));
    http_handlers_add_table(list, table, count);
    return list;
}

// Each handler with ctx_free gets its instance's context before the instance is freed; head is
// then emptied, so the list can be filled again.
void http_handlers_clear(HttpHandlersList* list) {
    kivo_check(list);
    for (HttpHandlerInstance* it = list->head; it != nullptr;) {
        HttpHandlerInstance* next = it->next;
        if (it->handler->ctx_free != nullptr) {
            it->handler->ctx_free(it->context);
        }
        kivo_free(it);
        it = next;
    }
    list->head = nullptr;
}

void http_handlers_list_free(HttpHandlersList* list) {
    http_handlers_clear(list);
    kivo_free(list);
}

ConnectionContext* http_connection_context(mg_connection* c) {
    kivo_check(c);
    return reinterpret_cast<ConnectionContext*>(c->data);
}

// The hooks are stored before mg_ws_upgrade because that call opens the WebSocket and can fire
// on_open before returning. Returns whether the connection became a WebSocket.
bool http_ws_upgrade(mg_connection* c, mg_http_message* hm, const HttpWsHooks* hooks, void* context) {
    kivo_check(c && hm && hooks && hooks->on_message);
    kivo_check(!c->is_websocket && c->pfn != nullptr, "upgrade of a connection that is no HTTP request");
    ConnectionContext* target = http_connection_context(c);
    // In place before the upgrade: it opens the WebSocket (on_open) before it returns.
    target->ws.on_open = hooks->on_open;
    target->ws.on_message = hooks->on_message;
    target->on_close = hooks->on_close;
    target->on_wakeup = hooks->on_wakeup;
    target->context = context;
    mg_ws_upgrade(c, hm, nullptr);
    if (c->is_websocket) {
        return true;
    }
    // Refused: the connection stays an HTTP connection that drains. Hooks left behind would be read as
    // the raw member of the union, or end a WebSocket that never began.
    *target = {};
    return false;
}

// Raw means the library's protocol handler pfn has been cleared and the connection is not a
// WebSocket.
bool http_connection_is_raw(const mg_connection* c) {
    kivo_check(c);
    return c->pfn == nullptr && !c->is_websocket;
}

namespace {

bool http_handler_is_candidate(const HttpHandler* handler, const KivoString* path,
                               const mg_http_message* hm) {
    // A plain prefix match on uri, so "/api" also matches "/apix"; the method is matched as an
    // mg_match pattern.
    return kivo_string_start_with_str(path, handler->uri) &&
           mg_match(hm->method, mg_str_s(handler->method), nullptr);
}

// The path less the route's prefix and less one leading "/".
void http_handler_remaining_path(const HttpHandler* handler, const KivoString* path, KivoString* remaining) {
    // For example, uri "/api" with path "/api/files/x" leaves "files/x", path "/api" leaves "",
    // and path "/apix" leaves "x".
    size_t offset = strlen(handler->uri);
    if (offset < kivo_string_size(path) && kivo_string_get_char(path, offset) == '/') {
        offset++;
    }
    kivo_string_set_n(remaining, path, offset, kivo_string_size(path) - offset);
}

void http_handler_serve(const HttpHandler* handler, const KivoString* path, mg_connection* c,
                        mg_http_message* hm) {
    mg_http_serve_opts opts = {};
    opts.root_dir = handler->path;
    opts.mime_types = handler->mime_types_custom;
    opts.extra_headers = handler->extra_headers;
    opts.fs = http_fs_get();
    if (handler->type == HttpHandlerFile) {
        mg_http_serve_file(c, hm, handler->path, &opts);
    } else {
        http_fs_serve_dir(c, hm, path, &opts);
    }
}

enum class HttpPhase : uint8_t { Headers, Request };

// Walks routes in list order and stops at the first that takes the request. File and directory
// routes act only in the Request phase and always take a matching path. A custom callback's result
// decides, so returning false lets later routes try. The remaining path is allocated once, on
// first need, and reused.
bool http_handle(HttpPhase phase, const KivoString* path, HttpHandlersList* list, mg_connection* c,
                 mg_http_message* hm) {
    kivo_check(path && list && c && hm);
    KivoString* remaining = nullptr;
    bool taken = false;
    for (HttpHandlerInstance* it = list->head; it != nullptr && !taken; it = it->next) {
        const HttpHandler* handler = it->handler;
        if (handler->type != HttpHandlerCustom) {
            if (phase == HttpPhase::Request && http_handler_is_candidate(handler, path, hm)) {
                http_handler_serve(handler, path, c, hm);
                taken = true;
            }
            continue;
        }
        const HttpHandlerCallback callback =
            phase == HttpPhase::Request ? handler->on_request : handler->on_headers;
        if (callback == nullptr || !http_handler_is_candidate(handler, path, hm)) {
            continue;
        }
        if (remaining == nullptr) {
            remaining = kivo_string_alloc();
        }
        http_handler_remaining_path(handler, path, remaining);
        taken = callback(remaining, c, hm, it->context);
    }
    if (remaining != nullptr) {
        kivo_string_free(remaining);
    }
    return taken;
}

} // namespace

// The message phase: file and directory routes are served here as well as custom on_request
// callbacks.
bool http_handle_request(const KivoString* path, HttpHandlersList* list, mg_connection* c,
                         mg_http_message* hm) {
    return http_handle(HttpPhase::Request, path, list, c, hm);
}

// The head phase: only custom on_headers callbacks run; file and directory routes wait for the
// message phase.
bool http_handle_headers(const KivoString* path, HttpHandlersList* list, mg_connection* c,
                         mg_http_message* hm) {
    return http_handle(HttpPhase::Headers, path, list, c, hm);
}

// SPDX-License-Identifier: Apache-2.0
#include "http_api_common.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

void http_reply_ok(mg_connection* c) {
    mg_http_reply(c, 200, HTTP_HEADERS_CORS_JSON, "%s", HTTP_REPLY_OK_BODY);
}

void http_reply_error(mg_connection* c, int status, const char* message) {
    kivo_check(message);
    mg_http_reply(c, status, HTTP_HEADERS_CORS_JSON, HTTP_REPLY_ERROR_FORMAT, message);
}

// The body is formatted once into a string and then sent through "%s", so a "%" inside a formatted
// value is not read as a format a second time.
void http_reply_json(mg_connection* c, int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    KivoString* body = kivo_string_alloc_vprintf(format, args);
    va_end(args);
    mg_http_reply(c, status, HTTP_HEADERS_CORS_JSON, "%s", kivo_string_get_cstr(body));
    kivo_string_free(body);
}

void http_connection_drain(mg_connection* c) {
    kivo_check(c);
    c->is_draining = 1;
}

void http_connection_detach(mg_connection* c, mg_http_message* hm) {
    kivo_check(c && hm);
    // The head lies at the start of the receive buffer until the parser has seen the whole request.
    const size_t head = hm->head.len <= c->recv.len ? hm->head.len : c->recv.len;
    mg_iobuf_del(&c->recv, 0, head);
    // With the protocol handler cleared, the HTTP parser no longer sees later bytes of this
    // connection.
    c->pfn = nullptr;
    c->pfn_data = nullptr;
}

void http_connection_refuse(mg_connection* c, mg_http_message* hm, int status, const char* message) {
    // The order matters. The error reply is queued first, then the parser is detached so the body
    // is never parsed, then the connection closes once the reply is out.
    http_reply_error(c, status, message);
    http_connection_detach(c, hm);
    http_connection_drain(c);
}

void http_connection_take_over(mg_connection* c, mg_http_message* hm, HttpRawOnData on_data,
                               HttpOnClose on_close, void* context) {
    kivo_check(on_data);
    ConnectionContext* hooks = http_connection_context(c);
    hooks->raw.on_data = on_data;
    hooks->on_close = on_close;
    hooks->context = context;
    http_connection_detach(c, hm);
    // Body bytes that arrived together with the head are still in recv after the detach, and they
    // are handed to on_data at once.
    if (c->recv.len > 0) {
        on_data(c, &c->recv, context);
    }
}

HttpQueryStatus http_query_get(const mg_http_message* hm, const char* name, KivoString* value,
                               size_t max_len) {
    kivo_check(hm && name && value);
    // The extra byte leaves room for the terminating zero.
    char* buffer = static_cast<char*>(kivo_malloc(max_len + 1));
    const int length = mg_http_get_var(&hm->query, name, buffer, max_len + 1);
    HttpQueryStatus status = HttpQueryInvalid;
    // A result of -1 means the name is absent, and any other negative result is Invalid. A decoded
    // %00 makes strlen shorter than the returned length: "a%00b" gives length 3 but strlen 1, so
    // it is Invalid too.
    if (length == -1) {
        status = HttpQueryAbsent;
    } else if (length >= 0 && strlen(buffer) == static_cast<size_t>(length)) {
        kivo_string_set_str(value, buffer);
        status = HttpQueryOk;
    }
    kivo_free(buffer);
    return status;
}

bool http_query_var(const mg_http_message* hm, const char* name, KivoString* value, size_t max_len) {
    return http_query_get(hm, name, value, max_len) == HttpQueryOk;
}

bool http_is_path_component(const char* name) {
    kivo_check(name);
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return false;
    }
    return strpbrk(name, "/\\") == nullptr;
}

bool http_json_has_zero_escape(const char* text, size_t length) {
    kivo_check(text || length == 0);
    // Backslashes only occur in strings, each starting an escape of its own: "\\u0000" is an escaped
    // backslash followed by plain text.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] != '\\') {
            continue;
        }
        if (text[i + 1] == 'u' && i + 5 < length && strncmp(text + i + 2, "0000", 4) == 0) {
            return true;
        }
        ++i;
    }
    return false;
}

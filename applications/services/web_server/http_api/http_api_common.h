// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reply conventions of every endpoint of the web server, and the small connection helpers that endpoints
// taking a connection over share. Web server thread only.

#include "http_handler.h"

#include "core/kivo_string.h"

#include <stdarg.h>
#include <stddef.h>

// Header block of static files and of the preflight reply.
#define HTTP_HEADERS_CORS                                                                                    \
    "Access-Control-Allow-Origin: *\r\n"                                                                     \
    "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n"                                               \
    "Access-Control-Allow-Headers: *\r\n"
// Header block of JSON replies.
#define HTTP_HEADERS_CORS_JSON HTTP_HEADERS_CORS "Content-Type: application/json\r\n"

#define HTTP_REPLY_OK_BODY "{\"result\":\"OK\"}\n"
#define HTTP_REPLY_ERROR_FORMAT "{\"error\":\"%s\"}\n"

#define HTTP_ERROR_BAD_REQUEST "Bad Request"
#define HTTP_ERROR_FORBIDDEN "Forbidden"
#define HTTP_ERROR_INCOMPATIBLE_VERSION "Incompatible API version"
#define HTTP_ERROR_METHOD_NOT_ALLOWED "Method Not Allowed"
#define HTTP_ERROR_ACCESS_STORE "Failed to store access settings"
// 409: a file or folder the request names is open elsewhere (a download, a shell); nothing was changed by
// the request itself, and it may be tried again.
#define HTTP_ERROR_IN_USE "File is in use"
// 503: a settings file of the server is open elsewhere; the request may be tried again.
#define HTTP_ERROR_SETTINGS_BUSY "Settings file is in use, try again"
#define HTTP_ERROR_PAYLOAD_TOO_LARGE "Payload Too Large"
#define HTTP_ERROR_TOO_MANY_REQUESTS "Too Many Requests"

// 200 with {"result":"OK"}.
void http_reply_ok(mg_connection* c);
// `status` with {"error":"<message>"}.
void http_reply_error(mg_connection* c, int status, const char* message);
// `status` with the JSON header block and the formatted body.
void http_reply_json(mg_connection* c, int status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The reply goes out, then the connection closes; nothing more is read from it.
void http_connection_drain(mg_connection* c);
// Takes the connection over from the HTTP parser in the head phase: the request head is dropped from the
// receive buffer and the parser detached, so that every later read goes raw to the connection's hooks.
void http_connection_detach(mg_connection* c, mg_http_message* hm);
// The refusal of a request in the head phase: reply with the error, detach (the body is never read) and
// drain.
void http_connection_refuse(mg_connection* c, mg_http_message* hm, int status, const char* message);
// The raw-body take-over of streaming endpoints: sets the hooks, detaches the parser and feeds the body
// bytes that arrived with the head to on_data at once.
void http_connection_take_over(mg_connection* c, mg_http_message* hm, HttpRawOnData on_data,
                               HttpOnClose on_close, void* context);

enum HttpQueryStatus : uint8_t {
    HttpQueryAbsent = 0,  // not in the query (or not decodable)
    HttpQueryOk = 1,      // `value` holds it
    HttpQueryInvalid = 2, // present but longer than allowed, or holding a zero byte
};
// The URL-decoded query variable `name` into `value` when it is present and at most `max_len` bytes long.
HttpQueryStatus http_query_get(const mg_http_message* hm, const char* name, KivoString* value,
                               size_t max_len);
// http_query_get() == HttpQueryOk.
bool http_query_var(const mg_http_message* hm, const char* name, KivoString* value, size_t max_len);
// A single path component: not empty, no "/" or "\", not "." or "..".
bool http_is_path_component(const char* name);
// True when the JSON text holds the escape of a zero character ("\u0000") in a string: the parser would
// cut the string there, so such a value cannot be taken as it was sent.
bool http_json_has_zero_escape(const char* text, size_t length);

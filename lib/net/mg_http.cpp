// SPDX-License-Identifier: Apache-2.0
// HTTP on a connection: requests in two phases (head, then the whole message), keep-alive, draining,
// replies, and static files streamed from a file-system table.

#include "mg_http_parse_i.h"
#include "mg_i.h"

#include "core/check.h"

#include <cstdio>
#include <cstring>

namespace {

// Maps a status code to the phrase on the status line. Both mg_http_reply and send_file use it, so
// a code added here gets its phrase in every reply.
const char* reason_phrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 423:
        return "Locked";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 507:
        return "Insufficient Storage";
    default:
        // A status without a phrase here gets none: an empty phrase is allowed, a wrong one misleads.
        return "";
    }
}

// Refuses the request at the head of c->recv and closes once the reply is out.
void refuse(mg_connection* c, int status, const char* text) {
    // The empty headers argument means only Content-Length goes out. Draining lets the queued
    // reply be sent before the close, and it stops the loop in http_process from parsing any later
    // request.
    mg_http_reply(c, status, "", "%s\n", text);
    c->is_draining = 1;
}

// A connection without a user callback is still parsed; its events simply reach no handler.
void call_fn(mg_connection* c, int ev, void* ev_data) {
    if (c->fn != nullptr) {
        c->fn(c, ev, ev_data);
    }
}

// Parses and dispatches the requests in c->recv, one after another, while the connection keeps speaking
// HTTP. A file transfer pauses the next request until it is done.
void http_process(mg_connection* c) {
    mg_conn_impl* ci = c->impl;
    // A peer that does not read its replies gets no further ones: its requests wait (mg_input_held).
    while (c->pfn == mg_http_protocol && !c->is_closing && !c->is_draining && ci->file == nullptr &&
           c->recv.len > 0 && !mg_input_held(c)) {
        mg_http_message hm;
        MgHttpHead head;
        // parsed is the head's length, 0 when the head is incomplete, or a negative code from
        // mg_http_parse_head.
        const int parsed =
            mg_http_parse_head(reinterpret_cast<const char*>(c->recv.buf), c->recv.len, &hm, &head);
        if (parsed == 0) {
            // The head's time runs from its first byte, however slowly the rest comes.
            if (!ci->m_head_open) {
                ci->m_head_open = true;
                ci->m_head_since = mg_millis();
            }
            break;
        }
        // A complete head, or one that is refused, ends the open-head clock.
        ci->m_head_open = false;
        if (parsed < 0) {
            MG_DEBUG("%lu bad request head", c->id);
            // -2 means the head is over MG_HTTP_HEAD_LIMIT, -3 means the announced body is over
            // MG_HTTP_BODY_LIMIT, and any other negative value is a malformed head.
            if (parsed == -2) {
                refuse(c, 431, "Request Header Fields Too Large");
            } else if (parsed == -3) {
                refuse(c, 413, "Payload Too Large");
            } else {
                refuse(c, 400, "Bad Request");
            }
            break;
        }
        // Chunked bodies are not decoded here. Without a length the end of the message cannot be
        // found, so the peer is asked for Content-Length.
        if (head.chunked) {
            refuse(c, 411, "Length Required");
            break;
        }
        // The head is parsed again on every read while the body arrives. hdrs_seen makes
        // MG_EV_HTTP_HDRS fire once per request all the same.
        if (!ci->hdrs_seen) {
            ci->hdrs_seen = true;
            call_fn(c, MG_EV_HTTP_HDRS, &hm);
            // 100 Continue goes out only when the handler neither closed the connection nor queued
            // a reply (send is empty) and a body is announced.
            if (head.expect_continue && !c->is_closing && !c->is_draining && c->send.len == 0 &&
                hm.body.len > 0) {
                mg_printf(c, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            // A handler that changes pfn during the header phase owns c->recv. Clearing hdrs_seen
            // means a later request in HTTP gets its own header event.
            if (c->pfn != mg_http_protocol) {
                ci->hdrs_seen = false; // taken over: c->recv is the handler's now
                break;
            }
            if (c->is_closing || c->is_draining) {
                break;
            }
            // This check comes after the header event, so a handler that takes the connection over
            // can stream a larger body. Example: a 300-byte head with Content-Length 131000 makes
            // 131300, which is over 131072, so the reply is 413.
            if (hm.message.len > MG_MAX_RECV_SIZE) {
                refuse(c, 413, "Payload Too Large");
                break;
            }
        }
        // Example: a 100-byte head with Content-Length 50 and 120 bytes received gives 120 < 150,
        // so the loop waits for more bytes.
        if (c->recv.len < hm.message.len) {
            break; // the body is still on its way
        }
        // hm points into c->recv and is valid only until the delete below, so a handler must not
        // keep it.
        call_fn(c, MG_EV_HTTP_MSG, &hm);
        ci->hdrs_seen = false;
        if (c->pfn == nullptr) {
            break; // taken over in the message phase: the handler owns c->recv
        }
        // Deleting the message moves any pipelined bytes to the front of c->recv, where the next
        // pass parses them.
        mg_iobuf_del(&c->recv, 0, hm.message.len);
        // A connection upgraded during the message phase keeps the rest of c->recv as frames for
        // mg_ws_process.
        if (c->is_websocket) {
            mg_ws_process(c);
            break;
        }
        // Without keep-alive no further request is parsed: the reply drains, then the connection
        // closes.
        if (!head.keep_alive) {
            c->is_draining = 1;
        }
    }
    // Once the connection has left HTTP or c->recv is empty, no partial head can be waiting.
    if (c->pfn != mg_http_protocol || c->recv.len == 0) {
        ci->m_head_open = false;
    }
}

// Finds %2F, %5C or %00 anywhere in the raw URI. Or-ing 0x20 lowercases the hex letter and leaves
// '0' unchanged, so "%2f" and "%2F" both match. The bound i + 2 < len keeps both following
// characters in range.
bool has_encoded_separator(mg_str uri) {
    for (size_t i = 0; i + 2 < uri.len; ++i) {
        if (uri.buf[i] != '%') {
            continue;
        }
        const char a = uri.buf[i + 1];
        const char b = static_cast<char>(uri.buf[i + 2] | 0x20);
        if ((a == '2' && b == 'f') || (a == '5' && b == 'c') || (a == '0' && b == '0')) {
            return true;
        }
    }
    return false;
}

struct MimeType {
    const char* ext;
    const char* type;
};

// Extensions are matched case-insensitively and the first match wins. Any extension not listed
// gets kDefaultMimeType.
constexpr MimeType kMimeTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
};

constexpr const char* kDefaultMimeType = "text/plain; charset=utf-8";

// The file's extension (without the dot); empty when it has none.
mg_str extension_of(const char* path) {
    // Only the last path component is searched, so "a.b/c" has no extension. "x.tar.gz" gives
    // "gz", and a name that ends in '.' gives an empty extension.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? mg_str_s(dot + 1) : mg_str_n(name, 0);
}

// "ext=type,..." entries first ("*" matches every file), then the built-in table. The result points into
// `custom` or the table; `out_len` is its length.
const char* mime_type(const char* path, const char* custom, size_t* out_len) {
    const mg_str ext = extension_of(path);
    if (custom != nullptr) {
        // Entries without '=' are skipped, and the first matching entry wins, so a leading "*="
        // overrides everything. Example: custom "txt=text/x,*=a/b" for "f.txt" returns "text/x"
        // with out_len 6. That text is not NUL-terminated at the comma, which is why out_len and
        // %.*s are used.
        const char* p = custom;
        while (*p != '\0') {
            const char* comma = std::strchr(p, ',');
            const char* end = comma != nullptr ? comma : p + std::strlen(p);
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
            if (eq != nullptr) {
                const mg_str key = mg_str_n(p, static_cast<size_t>(eq - p));
                // A file with no extension can match only "*".
                if (mg_vcmp(&key, "*") == 0 || (ext.len > 0 && mg_strcasecmp(key, ext) == 0)) {
                    *out_len = static_cast<size_t>(end - eq - 1);
                    return eq + 1;
                }
            }
            if (comma == nullptr) {
                break;
            }
            p = comma + 1;
        }
    }
    for (const MimeType& entry : kMimeTypes) {
        if (ext.len > 0 && mg_vcasecmp(&ext, entry.ext) == 0) {
            *out_len = std::strlen(entry.type);
            return entry.type;
        }
    }
    *out_len = std::strlen(kDefaultMimeType);
    return kDefaultMimeType;
}

const char* extra_headers(const mg_http_serve_opts* opts) {
    return opts->extra_headers != nullptr ? opts->extra_headers : "";
}

void not_found(mg_connection* c, mg_http_message* hm, const mg_http_serve_opts* opts);

// Sends the file at `path` with `status`; false when it cannot be opened (nothing sent).
bool send_file(mg_connection* c, mg_http_message* hm, const char* path, int status,
               const mg_http_serve_opts* opts) {
    mg_fs* fs = opts->fs;
    size_t size = 0;
    time_t mtime = 0;
    // st returns 0 for a missing path. Directories are not sent as files.
    const int flags = fs->st(path, &size, &mtime);
    if (flags == 0 || (flags & MG_FS_DIR) != 0) {
        return false;
    }
    void* fd = fs->op(path, MG_FS_READ);
    if (fd == nullptr) {
        return false;
    }
    size_t type_len = 0;
    const char* type = mime_type(path, opts->mime_types, &type_len);
    // The head carries st's size as Content-Length and is queued before any of the body is read.
    mg_printf(c, "HTTP/1.1 %d %s\r\nContent-Type: %.*s\r\nContent-Length: %zu\r\n%s\r\n", status,
              reason_phrase(status), static_cast<int>(type_len), type, size, extra_headers(opts));
    // HEAD gets the same headers with no body, and an empty file has nothing to stream. In both
    // cases the file is closed at once.
    if (mg_vcasecmp(&hm->method, "HEAD") == 0 || size == 0) {
        fs->cl(fd);
        return true;
    }
    mg_conn_impl* ci = c->impl;
    // While ci->file is set, http_process parses no further request. The first chunk is read now
    // and the rest on each poll through mg_http_stream_file.
    ci->file = fd;
    ci->file_fs = fs;
    ci->file_left = size;
    c->is_resp = 1;
    (void)mg_http_stream_file(c);
    return true;
}

void not_found(mg_connection* c, mg_http_message* hm, const mg_http_serve_opts* opts) {
    // page404 goes through the same path with status 404. If it cannot be opened either, a
    // plain-text 404 is sent.
    if (opts->page404 != nullptr && send_file(c, hm, opts->page404, 404, opts)) {
        return;
    }
    mg_http_reply(c, 404, extra_headers(opts), "Not found\n");
}

// The path buffer in mg_http_serve_dir holds the root, the decoded URI, an optional "/index.html"
// and the NUL.
constexpr size_t kMaxPath = 512;

} // namespace

void mg_http_protocol(struct mg_connection* c, int ev, void*) {
    // Only MG_EV_READ drives parsing; every other event is ignored here.
    if (ev == MG_EV_READ) {
        http_process(c);
    }
}

bool mg_http_stream_file(struct mg_connection* c) {
    mg_conn_impl* ci = c->impl;
    if (ci->file == nullptr) {
        return false;
    }
    bool failed = false;
    // Reads until c->send holds at least MG_FILE_CHUNK bytes or the file is used up. Example: a
    // 40000-byte file and an empty send buffer take one 16384-byte read, after which 16384 is no
    // longer below the chunk size; 23616 bytes are left and true is returned.
    while (c->send.len < MG_FILE_CHUNK && ci->file_left > 0) {
        const size_t want = ci->file_left < MG_FILE_CHUNK ? ci->file_left : MG_FILE_CHUNK;
        mg_iobuf_reserve(&c->send, want);
        const size_t n = ci->file_fs->rd(ci->file, c->send.buf + c->send.len, want);
        // A read of 0 before file_left reaches zero means the file ended early or the read failed.
        // A read above want would run past the reserved room.
        if (n == 0 || n > want) {
            failed = true;
            break;
        }
        c->send.len += n;
        ci->file_left -= n;
    }
    // True while bytes remain, so the manager calls again on the next poll.
    if (ci->file_left > 0 && !failed) {
        return true;
    }
    // The file is closed both when it is done and when a read fails, and is_resp is cleared either
    // way.
    mg_http_file_close(c);
    if (failed) {
        // The length is promised already: the only honest end is closing the connection.
        MG_ERROR("%lu file read failed", c->id);
        c->is_draining = 1;
    }
    return false;
}

void mg_http_resume(struct mg_connection* c) {
    http_process(c);
}

void mg_http_file_close(struct mg_connection* c) {
    // Without an open file this only clears is_resp.
    mg_conn_impl* ci = c->impl;
    if (ci->file != nullptr) {
        ci->file_fs->cl(ci->file);
        ci->file = nullptr;
        ci->file_fs = nullptr;
        ci->file_left = 0;
    }
    c->is_resp = 0;
}

extern "C" {

void mg_http_reply(struct mg_connection* c, int status_code, const char* headers, const char* fmt, ...) {
    kivo_check(c != nullptr && fmt != nullptr);
    va_list ap;
    va_start(ap, fmt);
    va_list measure;
    // vsnprintf consumes the va_list it is given, so the length is measured on a copy and ap stays
    // fresh for the real formatting.
    va_copy(measure, ap);
    const int body = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // A negative result (a formatting error) is treated as an empty body.
    const size_t body_len = body > 0 ? static_cast<size_t>(body) : 0;
    // The whole reply or nothing: a head without its body would leave the peer waiting.
    constexpr size_t kStatusLine = 128; // "HTTP/1.1 ddd <phrase>\r\n", "Content-Length: <n>\r\n\r\n"
    const size_t headers_len = headers != nullptr ? std::strlen(headers) : 0;
    // When there is no room, mg_send_room has already failed the connection, so nothing is queued
    // and the reply is dropped.
    if (!mg_send_room(c, kStatusLine + headers_len + body_len)) {
        va_end(ap);
        return;
    }
    // headers are copied in just before Content-Length, so each header line must end in \r\n
    // itself.
    mg_printf(c, "HTTP/1.1 %d %s\r\n%sContent-Length: %zu\r\n\r\n", status_code, reason_phrase(status_code),
              headers != nullptr ? headers : "", body_len);
    if (body_len > 0) {
        (void)mg_iobuf_vprintf(&c->send, fmt, &ap);
    }
    va_end(ap);
}

void mg_http_serve_file(struct mg_connection* c, struct mg_http_message* hm, const char* path,
                        const struct mg_http_serve_opts* opts) {
    kivo_check(c != nullptr && hm != nullptr && path != nullptr && opts != nullptr && opts->fs != nullptr);
    // A missing path or a directory falls back to not_found: page404 or a plain 404.
    if (!send_file(c, hm, path, 200, opts)) {
        not_found(c, hm, opts);
    }
}

void mg_http_serve_dir(struct mg_connection* c, struct mg_http_message* hm,
                       const struct mg_http_serve_opts* opts) {
    kivo_check(c != nullptr && hm != nullptr && opts != nullptr && opts->fs != nullptr &&
               opts->root_dir != nullptr);
    char path[kMaxPath];
    const size_t root_len = std::strlen(opts->root_dir);
    // A trailing '/' on the root is dropped so it is not doubled. Example: root "/www/" with URI
    // "/a.txt" gives "/www/a.txt".
    const size_t root_keep = root_len > 0 && opts->root_dir[root_len - 1] == '/' ? root_len - 1 : root_len;
    // Leaves room for at least a separator and the terminating NUL after the root.
    if (root_keep + 2 >= sizeof(path)) {
        not_found(c, hm, opts);
        return;
    }
    std::memcpy(path, opts->root_dir, root_keep);
    size_t at = root_keep;
    // A URI that does not start with '/' gets one inserted after the root.
    if (hm->uri.len == 0 || hm->uri.buf[0] != '/') {
        path[at++] = '/';
    }
    // Separators and NUL spelt as escapes would let a name carry a path: refused before decoding. Then
    // no ".." component may remain.
    const int decoded = has_encoded_separator(hm->uri)
                            ? -1
                            : mg_url_decode(hm->uri.buf, hm->uri.len, path + at, sizeof(path) - at, 0);
    // decoded is -1 when an escaped separator was found. A decoded path that is not sane or
    // contains a backslash is refused too, because it could reach outside the root.
    if (decoded < 0 || !mg_path_is_sane(mg_str_n(path + at, static_cast<size_t>(decoded))) ||
        std::memchr(path + at, '\\', static_cast<size_t>(decoded)) != nullptr) {
        MG_DEBUG("%lu refused path %.*s", c->id, static_cast<int>(hm->uri.len), hm->uri.buf);
        mg_http_reply(c, 400, extra_headers(opts), "Invalid URI\n");
        return;
    }
    at += static_cast<size_t>(decoded);
    // The file-system table takes a NUL-terminated path.
    path[at] = '\0';
    size_t size = 0;
    time_t mtime = 0;
    const int flags = opts->fs->st(path, &size, &mtime);
    // A directory serves its index.html, with a '/' added if missing. Example: "/www/docs" becomes
    // "/www/docs/index.html". sizeof(kIndex) counts the NUL, so the room check covers it.
    if (flags != 0 && (flags & MG_FS_DIR) != 0) {
        static constexpr char kIndex[] = "index.html";
        if (at > 0 && path[at - 1] != '/') {
            path[at++] = '/';
        }
        if (at + sizeof(kIndex) > sizeof(path)) {
            not_found(c, hm, opts);
            return;
        }
        std::memcpy(path + at, kIndex, sizeof(kIndex));
    }
    if (!send_file(c, hm, path, 200, opts)) {
        not_found(c, hm, opts);
    }
}

} // extern "C"

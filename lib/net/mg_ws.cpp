// SPDX-License-Identifier: Apache-2.0
// WebSocket on a connection: the handshake, frames in both directions, fragmented messages reassembled,
// pings answered, the closing handshake.

#include "mg_i.h"

#include "core/check.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kWsGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMaxKey = 64; // a key is 24 base64 characters

// Status codes of the closing handshake.
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseInvalidText = 1007;
constexpr uint16_t kCloseTooBig = 1009;

void call_fn(mg_connection* c, int ev, void* ev_data) {
    if (c->fn != nullptr) {
        c->fn(c, ev, ev_data);
    }
}

void ws_protocol(mg_connection* c, int ev, void* ev_data);

// Sends a close frame with `code` and stops reading.
void ws_fail(mg_connection* c, uint16_t code) {
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    (void)mg_ws_send(c, payload, sizeof(payload), WEBSOCKET_OP_CLOSE);
    c->is_draining = 1;
}

// A frame at the start of `p` (`len` bytes available): header length and payload length, or false when
// the header is not complete yet.
bool frame_header(const uint8_t* p, size_t len, size_t* header_len, uint64_t* payload_len, bool* masked) {
    if (len < 2) {
        return false;
    }
    *masked = (p[1] & 0x80) != 0;
    const uint8_t short_len = p[1] & 0x7F;
    size_t n = 2;
    uint64_t size = short_len;
    if (short_len == 126) {
        if (len < 4) {
            return false;
        }
        size = (static_cast<uint64_t>(p[2]) << 8) | p[3];
        n = 4;
    } else if (short_len == 127) {
        if (len < 10) {
            return false;
        }
        size = 0;
        for (size_t i = 0; i < 8; ++i) {
            size = (size << 8) | p[2 + i];
        }
        n = 10;
    }
    if (*masked) {
        n += 4;
    }
    if (len < n) {
        return false;
    }
    *header_len = n;
    *payload_len = size;
    return true;
}

// A status code a peer may send in a close frame.
bool close_code_valid(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// True when the comma-separated header value holds `token` (letter case ignored).
bool has_token(const mg_str* value, const char* token) {
    const mg_str wanted = mg_str_s(token);
    size_t i = 0;
    while (i <= value->len) {
        size_t end = i;
        while (end < value->len && value->buf[end] != ',') {
            ++end;
        }
        size_t from = i;
        size_t to = end;
        while (from < to && (value->buf[from] == ' ' || value->buf[from] == '\t')) {
            ++from;
        }
        while (to > from && (value->buf[to - 1] == ' ' || value->buf[to - 1] == '\t')) {
            --to;
        }
        if (mg_strcasecmp(mg_str_n(value->buf + from, to - from), wanted) == 0) {
            return true;
        }
        i = end + 1;
    }
    return false;
}

} // namespace

// Frames at the front of c->recv, after the bytes of a fragmented message reassembled so far.
static void ws_process_frames(mg_connection* c) {
    mg_conn_impl* ci = c->impl;
    // A peer that does not read the echoes and pushes gets no further frames taken (mg_input_held).
    while (!c->is_closing && !c->is_draining && !mg_input_held(c)) {
        const size_t at = ci->ws_frag_len;
        uint8_t* p = c->recv.buf + at;
        const size_t avail = c->recv.len - at;
        size_t header_len = 0;
        uint64_t payload_len = 0;
        bool masked = false;
        if (!frame_header(p, avail, &header_len, &payload_len, &masked)) {
            return;
        }
        // No extension is agreed, so no reserved bit may be set; a client masks every frame, a server none.
        if ((p[0] & 0x70) != 0 || masked != (c->is_client == 0)) {
            MG_DEBUG("%lu WebSocket frame with reserved bits or the wrong masking", c->id);
            ws_fail(c, kCloseProtocolError);
            return;
        }
        if (payload_len > MG_MAX_RECV_SIZE || at + payload_len > MG_MAX_RECV_SIZE) {
            MG_ERROR("%lu WebSocket message too big", c->id);
            ws_fail(c, kCloseTooBig);
            return;
        }
        if (avail < header_len + payload_len) {
            return;
        }
        const uint8_t first = p[0];
        const uint8_t op = first & 0x0F;
        const bool fin = (first & 0x80) != 0;
        const size_t n = static_cast<size_t>(payload_len);
        uint8_t* payload = p + header_len;
        if (masked) {
            const uint8_t* mask = p + header_len - 4;
            for (size_t i = 0; i < n; ++i) {
                payload[i] ^= mask[i & 3];
            }
        }
        if (op >= 8) {
            if (!fin || n > 125) {
                ws_fail(c, kCloseProtocolError);
                return;
            }
            mg_ws_message message{mg_str{reinterpret_cast<const char*>(payload), n}, first};
            if (op == WEBSOCKET_OP_PING) {
                (void)mg_ws_send(c, payload, n, WEBSOCKET_OP_PONG);
            } else if (op == WEBSOCKET_OP_CLOSE) {
                // A close carries nothing, or a status code a peer may send and a text reason.
                if (n == 1 ||
                    (n >= 2 && !close_code_valid(static_cast<uint16_t>((payload[0] << 8) | payload[1])))) {
                    ws_fail(c, kCloseProtocolError);
                    return;
                }
                if (n > 2 && !mg_utf8_valid(payload + 2, n - 2)) {
                    ws_fail(c, kCloseInvalidText);
                    return;
                }
                // Answer with the peer's status code, then close once it is out.
                (void)mg_ws_send(c, payload, n >= 2 ? 2 : 0, WEBSOCKET_OP_CLOSE);
                c->is_draining = 1;
            } else if (op != WEBSOCKET_OP_PONG) {
                ws_fail(c, kCloseProtocolError);
                return;
            }
            call_fn(c, MG_EV_WS_CTL, &message);
            mg_iobuf_del(&c->recv, at, header_len + n);
            continue;
        }
        if (op == WEBSOCKET_OP_CONTINUE
                ? ci->ws_op == 0
                : (ci->ws_op != 0 || (op != WEBSOCKET_OP_TEXT && op != WEBSOCKET_OP_BINARY))) {
            // A continuation without a start, a new message inside one, or an unknown opcode.
            ws_fail(c, kCloseProtocolError);
            return;
        }
        if (op != WEBSOCKET_OP_CONTINUE) {
            ci->ws_op = op;
        }
        // Drop the header: the payload joins the bytes reassembled before it.
        mg_iobuf_del(&c->recv, at, header_len);
        ci->ws_frag_len = at + n;
        if (fin) {
            const size_t total = ci->ws_frag_len;
            if (ci->ws_op == WEBSOCKET_OP_TEXT && !mg_utf8_valid(c->recv.buf, total)) {
                MG_DEBUG("%lu WebSocket text that is no UTF-8", c->id);
                ws_fail(c, kCloseInvalidText);
                return;
            }
            mg_ws_message message{mg_str{reinterpret_cast<const char*>(c->recv.buf), total},
                                  static_cast<uint8_t>(0x80 | ci->ws_op)};
            ci->ws_frag_len = 0;
            ci->ws_op = 0;
            call_fn(c, MG_EV_WS_MSG, &message);
            if (c->pfn != ws_protocol) {
                return;
            }
            mg_iobuf_del(&c->recv, 0, total);
        }
    }
}

namespace {

void ws_protocol(mg_connection* c, int ev, void*) {
    if (ev == MG_EV_READ) {
        ws_process_frames(c);
    }
}

} // namespace

void mg_ws_process(struct mg_connection* c) {
    ws_process_frames(c);
}

extern "C" {

void mg_ws_upgrade(struct mg_connection* c, struct mg_http_message* hm, const char* fmt, ...) {
    kivo_check(c != nullptr && hm != nullptr);
    const mg_str* key = mg_http_get_header(hm, "Sec-WebSocket-Key");
    const mg_str* upgrade = mg_http_get_header(hm, "Upgrade");
    if (key == nullptr || key->len == 0 || key->len > kMaxKey || upgrade == nullptr ||
        !has_token(upgrade, "websocket")) {
        mg_http_reply(c, 426, "", "WS upgrade expected\n");
        c->is_draining = 1;
        return;
    }
    char input[kMaxKey + sizeof(kWsGuid)];
    std::memcpy(input, key->buf, key->len);
    std::memcpy(input + key->len, kWsGuid, sizeof(kWsGuid) - 1);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    kivo_check(EVP_Digest(input, key->len + sizeof(kWsGuid) - 1, digest, &digest_len, EVP_sha1(), nullptr) ==
               1);
    char accept[64];
    (void)EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept), digest, static_cast<int>(digest_len));
    mg_printf(c,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: %s\r\n",
              accept);
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        (void)mg_vprintf(c, fmt, &ap);
        va_end(ap);
    }
    mg_printf(c, "\r\n");
    c->is_websocket = 1;
    c->pfn = ws_protocol;
    c->impl->ws_frag_len = 0;
    c->impl->ws_op = 0;
    call_fn(c, MG_EV_WS_OPEN, hm);
}

size_t mg_ws_send(struct mg_connection* c, const void* buf, size_t len, int op) {
    kivo_check(c != nullptr && (buf != nullptr || len == 0));
    uint8_t header[14];
    size_t n = 0;
    header[n++] = static_cast<uint8_t>(0x80 | (op & 0x0F));
    const uint8_t mask_bit = c->is_client ? 0x80 : 0;
    if (len < 126) {
        header[n++] = static_cast<uint8_t>(mask_bit | len);
    } else if (len <= 0xFFFF) {
        header[n++] = static_cast<uint8_t>(mask_bit | 126);
        header[n++] = static_cast<uint8_t>(len >> 8);
        header[n++] = static_cast<uint8_t>(len);
    } else {
        header[n++] = static_cast<uint8_t>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            header[n++] = static_cast<uint8_t>(static_cast<uint64_t>(len) >> shift);
        }
    }
    // The whole frame or nothing: a header without its payload would break the stream.
    if (!mg_send_room(c, n + (c->is_client ? 4 : 0) + len) || !mg_send(c, header, n)) {
        return 0;
    }
    if (c->is_client) {
        // A client masks what it sends with a fresh unpredictable key for each frame, so that a page
        // cannot choose the bytes that appear on the wire.
        uint8_t mask[4];
        mg_random(mask, sizeof(mask));
        (void)mg_send(c, mask, sizeof(mask));
        const size_t at = c->send.len;
        (void)mg_send(c, buf, len);
        for (size_t i = 0; i < len; ++i) {
            c->send.buf[at + i] ^= mask[i & 3];
        }
        return n + 4 + len;
    }
    (void)mg_send(c, buf, len);
    return n + len;
}

void mg_random(void* buf, size_t len) {
    kivo_check(buf != nullptr || len == 0);
    kivo_check(len <= INT32_MAX && RAND_bytes(static_cast<unsigned char*>(buf), static_cast<int>(len)) == 1,
               "random generator failed");
}

size_t mg_ws_printf(struct mg_connection* c, int op, const char* fmt, ...) {
    kivo_check(c != nullptr && fmt != nullptr);
    char stack_text[256];
    va_list ap;
    va_start(ap, fmt);
    va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(stack_text, sizeof(stack_text), fmt, measure);
    va_end(measure);
    size_t sent = 0;
    if (n >= 0 && static_cast<size_t>(n) < sizeof(stack_text)) {
        sent = mg_ws_send(c, stack_text, static_cast<size_t>(n), op);
    } else if (n > 0) {
        mg_iobuf text{};
        (void)mg_iobuf_vprintf(&text, fmt, &ap);
        sent = mg_ws_send(c, text.buf, text.len, op);
        mg_iobuf_free(&text);
    }
    va_end(ap);
    return sent;
}

} // extern "C"

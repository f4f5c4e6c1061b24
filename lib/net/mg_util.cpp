// SPDX-License-Identifier: Apache-2.0
// Text helpers of the connection manager: strings, glob match, byte buffers, URL decoding, query
// variables, header lookup.

#include "mg_i.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <cstdio>
#include <cstring>

namespace {

// Folds only the ASCII letters A to Z to lower case, ignores the locale and returns every other
// byte, including bytes of 0x80 and above, unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns the value 0 to 15 of a hex digit in either case, so 'B' and 'b' both give 11; any other
// character gives -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = lower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// True when every '%' in the first len bytes is followed by two hex digits that also lie within
// len; "a%2F" passes, "a%2" and "%zz" fail.
bool escapes_are_valid(const char* s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (s[i] == '%') {
            if (i + 2 >= len || hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0) {
                return false;
            }
            // Skipping the two digits keeps "%25" from being read as a '%' that starts another
            // escape.
            i += 2;
        }
    }
    return true;
}

} // namespace

// Grows the buffer to at least 256 bytes, then doubles until len + extra fits, so size 256 with
// len 200 and extra 100 becomes 512. Only len bytes are copied and the old block is freed, so any
// pointer into the old buf is stale afterwards.
void mg_iobuf_reserve(struct mg_iobuf* io, size_t extra) {
    kivo_check(io != nullptr);
    if (io->len + extra <= io->size) {
        return;
    }
    size_t size = io->size < 256 ? 256 : io->size;
    while (size < io->len + extra) {
        size *= 2;
    }
    auto* grown = static_cast<uint8_t*>(kivo_malloc(size));
    if (io->len > 0) {
        std::memcpy(grown, io->buf, io->len);
    }
    kivo_free(io->buf);
    io->buf = grown;
    io->size = size;
}

// Measures on a copy of the va_list because vsnprintf consumes it, then formats straight into the
// buffer. It reserves n + 1 bytes for the terminator but adds only n to len, so the NUL sits just
// past the data and the next append overwrites it.
size_t mg_iobuf_vprintf(struct mg_iobuf* io, const char* fmt, va_list* ap) {
    va_list measure;
    va_copy(measure, *ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // A format error and an empty result both append nothing and return 0.
    if (n <= 0) {
        return 0;
    }
    mg_iobuf_reserve(io, static_cast<size_t>(n) + 1);
    (void)std::vsnprintf(reinterpret_cast<char*>(io->buf + io->len), static_cast<size_t>(n) + 1, fmt, *ap);
    io->len += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

// Decodes each multi-byte sequence and checks it. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is
// at least 0x80, so it is accepted. C0 80 decodes to 0, which is below min, so it is rejected as
// overlong.
bool mg_utf8_valid(const uint8_t* p, size_t len) {
    size_t i = 0;
    while (i < len) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            n = 1;
            cp = b & 0x1Fu;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2;
            cp = b & 0x0Fu;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3;
            cp = b & 0x07u;
            min = 0x10000;
        } else {
            return false; // a continuation byte without a lead, or a lead beyond four bytes
        }
        // Fails when fewer than n bytes follow the lead byte, so a sequence cut off at the end is
        // invalid.
        if (len - i <= n) {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false; // overlong, beyond Unicode, or a surrogate
        }
        i += n + 1;
    }
    return true;
}

extern "C" {

// A null pointer gives a string of length 0 that keeps the null buf.
struct mg_str mg_str_s(const char* s) {
    return mg_str{s, s != nullptr ? std::strlen(s) : 0};
}

struct mg_str mg_str_n(const char* s, size_t n) {
    return mg_str{s, n};
}

// Compares the shared prefix bytewise and then orders the shorter string first, so "ab" against
// "abc" gives -1. A prefix difference returns memcmp's raw sign rather than exactly 1 or -1.
int mg_strcmp(struct mg_str a, struct mg_str b) {
    const size_t n = a.len < b.len ? a.len : b.len;
    // The n > 0 guard keeps memcmp from being called when either string is empty and its buf may
    // be null.
    const int c = n > 0 ? std::memcmp(a.buf, b.buf, n) : 0;
    if (c != 0) {
        return c;
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

// Returns the difference of the first pair of lowered bytes that differ; if all shared bytes
// match, lengths decide as in mg_strcmp.
int mg_strcasecmp(struct mg_str a, struct mg_str b) {
    const size_t n = a.len < b.len ? a.len : b.len;
    for (size_t i = 0; i < n; ++i) {
        const int d =
            static_cast<unsigned char>(lower(a.buf[i])) - static_cast<unsigned char>(lower(b.buf[i]));
        if (d != 0) {
            return d;
        }
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

int mg_vcmp(const struct mg_str* a, const char* b) {
    kivo_check(a != nullptr);
    return mg_strcmp(*a, mg_str_s(b));
}

int mg_vcasecmp(const struct mg_str* a, const char* b) {
    kivo_check(a != nullptr);
    return mg_strcasecmp(*a, mg_str_s(b));
}

// Each '?' and each '*' or '#' fills one caps entry, and an entry with a null buf marks the end,
// so the caller's array needs one entry per wildcard plus one. Tracing "a*c" against "abbc": the
// '*' opens a capture at s[1]; the 'c' fails against 'b' twice, and each failure sends control
// back to the '*' with one more character; the 'c' then matches s[3] and closes the capture as
// "bb", and the call returns true.
bool mg_match(struct mg_str s, struct mg_str p, struct mg_str* caps) {
    // The classic wildcard loop: on a mismatch, go back to the last wildcard and let it take one more
    // character. A '*' may not take the '/' at which a retry starts; a '#' takes anything.
    size_t i = 0, j = 0, star_i = 0, star_j = 0;
    if (caps != nullptr) {
        caps->buf = nullptr;
        caps->len = 0;
    }
    while (i < p.len || j < s.len) {
        if (i < p.len && j < s.len && (p.buf[i] == '?' || s.buf[j] == p.buf[i])) {
            // Without caps, a match just advances both indexes.
            if (caps == nullptr) {
            } else if (p.buf[i] == '?') {
                caps->buf = &s.buf[j];
                caps->len = 1;
                ++caps;
                caps->buf = nullptr;
                caps->len = 0;
            } else if (caps->buf != nullptr && caps->len == 0) {
                // The first literal after a wildcard ends its capture.
                caps->len = static_cast<size_t>(&s.buf[j] - caps->buf);
                ++caps;
                caps->buf = nullptr;
                caps->len = 0;
            }
            ++i;
            ++j;
        } else if (i < p.len && (p.buf[i] == '*' || p.buf[i] == '#')) {
            // The capture opens only when none is open, so re-entering the '*' on a retry keeps
            // the capture's start.
            if (caps != nullptr && caps->buf == nullptr) {
                caps->buf = &s.buf[j];
                caps->len = 0;
            }
            star_i = i++;
            // star_j is the position the next retry resumes from, so each retry gives the wildcard
            // one more character.
            star_j = j + 1;
        } else if (star_j > 0 && star_j <= s.len && (p.buf[star_i] == '#' || s.buf[j] != '/')) {
            i = star_i;
            j = star_j;
            if (caps != nullptr && caps->buf == nullptr && caps->len == 0) {
                --caps; // the wildcard's capture is open again
                caps->len = 0;
            }
        } else {
            return false;
        }
    }
    // A wildcard capture still open at the end takes the rest of s.
    if (caps != nullptr && caps->buf != nullptr && caps->len == 0) {
        caps->len = static_cast<size_t>(&s.buf[j] - caps->buf);
        ++caps;
        caps->buf = nullptr;
        caps->len = 0;
    }
    return true;
}

// Returns the number of bytes removed. An offset past len removes nothing, and an overlong len is
// clamped, so offset 8 with len 5 on a 10-byte buffer removes 2 bytes.
size_t mg_iobuf_del(struct mg_iobuf* io, size_t offset, size_t len) {
    kivo_check(io != nullptr);
    if (offset > io->len) {
        return 0;
    }
    if (offset + len > io->len) {
        len = io->len - offset;
    }
    if (len > 0) {
        std::memmove(io->buf + offset, io->buf + offset + len, io->len - offset - len);
        io->len -= len;
    }
    return len;
}

// Reserve comes before the memmove because it may move buf. A null buf inserts len zero bytes at
// offset.
size_t mg_iobuf_add(struct mg_iobuf* io, size_t offset, const void* buf, size_t len) {
    kivo_check(io != nullptr && offset <= io->len);
    mg_iobuf_reserve(io, len);
    if (offset < io->len) {
        std::memmove(io->buf + offset + len, io->buf + offset, io->len - offset);
    }
    if (buf != nullptr) {
        std::memcpy(io->buf + offset, buf, len);
    } else {
        std::memset(io->buf + offset, 0, len);
    }
    io->len += len;
    return len;
}

// Leaves an empty buffer that can be grown again.
void mg_iobuf_free(struct mg_iobuf* io) {
    kivo_check(io != nullptr);
    kivo_free(io->buf);
    io->buf = nullptr;
    io->size = 0;
    io->len = 0;
}

// Returns the decoded length, or -1 on a bad escape or a lack of room; on failure dst holds an
// empty string. The j + 1 check keeps a byte for the terminator, so a dst_len of 4 holds 3
// characters; "a%20b" decodes to "a b" and returns 3.
int mg_url_decode(const char* src, size_t src_len, char* dst, size_t dst_len, int is_form_url_encoded) {
    if (dst == nullptr || dst_len == 0) {
        return -1;
    }
    size_t j = 0;
    for (size_t i = 0; i < src_len; ++i, ++j) {
        if (j + 1 >= dst_len) {
            dst[0] = '\0';
            return -1;
        }
        if (src[i] == '%') {
            // Both digits must lie within src_len, so a trailing "%4" is an error.
            const int hi = i + 2 < src_len ? hex_value(src[i + 1]) : -1;
            const int lo = i + 2 < src_len ? hex_value(src[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                dst[0] = '\0';
                return -1;
            }
            dst[j] = static_cast<char>((hi << 4) | lo);
            i += 2;
        } else if (is_form_url_encoded && src[i] == '+') {
            dst[j] = ' ';
        } else {
            dst[j] = src[i];
        }
    }
    dst[j] = '\0';
    return static_cast<int>(j);
}

// Returns the decoded length of the first variable whose name matches, ignoring case; -2 when dst
// is unusable; -1 when the variable is absent or has a bad escape; and -3 when its escapes are
// valid but the value does not fit. With "a=1&b=x%41", "b" gives "xA" and 2.
int mg_http_get_var(const struct mg_str* buf, const char* name, char* dst, size_t dst_len) {
    if (dst == nullptr || dst_len == 0) {
        return -2;
    }
    dst[0] = '\0';
    if (buf == nullptr || buf->buf == nullptr || name == nullptr) {
        return -1;
    }
    const size_t name_len = std::strlen(name);
    const char* p = buf->buf;
    const char* end = buf->buf + buf->len;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        const char* item_end = amp != nullptr ? amp : end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(item_end - p)));
        const char* key_end = eq != nullptr ? eq : item_end;
        // The length check comes first, so the key "ab" never matches the name "a".
        if (static_cast<size_t>(key_end - p) == name_len &&
            mg_strcasecmp(mg_str_n(p, name_len), mg_str_n(name, name_len)) == 0) {
            // A key without '=' has an empty value.
            const char* value = eq != nullptr ? eq + 1 : item_end;
            const size_t value_len = static_cast<size_t>(item_end - value);
            const int n = mg_url_decode(value, value_len, dst, dst_len, 1);
            if (n < 0) {
                dst[0] = '\0';
                // When every escape is valid, decoding failed only for lack of room, so the result
                // is -3.
                return escapes_are_valid(value, value_len) ? -3 : -1;
            }
            return n;
        }
        p = item_end + 1;
    }
    return -1;
}

// Rejects the path when any segment between '/' or '\\' is exactly "..": "a/../b" fails, "a/..b"
// passes.
bool mg_path_is_sane(struct mg_str path) {
    const char* s = path.buf;
    const char* end = path.buf + path.len;
    while (s < end) {
        const char* e = s;
        while (e < end && *e != '/' && *e != '\\') {
            ++e;
        }
        if (e - s == 2 && s[0] == '.' && s[1] == '.') {
            return false;
        }
        s = e + 1;
    }
    return true;
}

// Scans the headers in order and stops at the first empty name, which ends the list. It returns a
// pointer into hm, valid only as long as hm is.
struct mg_str* mg_http_get_header(struct mg_http_message* hm, const char* name) {
    kivo_check(hm != nullptr && name != nullptr);
    const struct mg_str key = mg_str_s(name);
    for (auto& header : hm->headers) {
        if (header.name.buf == nullptr || header.name.len == 0) {
            break;
        }
        if (mg_strcasecmp(header.name, key) == 0) {
            return &header.value;
        }
    }
    return nullptr;
}

// "HTTP/1.1 404 Not Found" gives 404; a request line, or a code that is not exactly three digits,
// gives -1.
int mg_http_status(const struct mg_http_message* hm) {
    kivo_check(hm != nullptr);
    // A response puts the protocol first ("HTTP/1.1 200 OK"): the status is the "uri" field.
    if (hm->method.len < 5 || std::strncmp(hm->method.buf, "HTTP/", 5) != 0 || hm->uri.len != 3) {
        return -1;
    }
    int status = 0;
    for (size_t i = 0; i < 3; ++i) {
        const char c = hm->uri.buf[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        status = status * 10 + (c - '0');
    }
    return status;
}

} // extern "C"

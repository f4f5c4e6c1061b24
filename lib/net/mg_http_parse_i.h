// SPDX-License-Identifier: Apache-2.0
#pragma once

// The request head parser (its HTTP library stays inside mg_http_parse.cpp).

#include "net/mg.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Longest request head, in bytes.
#define MG_HTTP_HEAD_LIMIT 8192u
// Largest body a request may announce (a streamed upload included), in bytes.
#define MG_HTTP_BODY_LIMIT (1ull << 40)

struct MgHttpHead {
    uint64_t content_length; // 0 when absent
    bool keep_alive;         // the connection stays open after this request
    bool chunked;            // the body comes in chunks (not supported)
    bool expect_continue;    // "Expect: 100-continue"
};

// Parses the request head at the start of `buf`: fills `hm` (texts point into `buf`; body and message take
// the announced length) and `head`. Returns the head's length, 0 when more bytes are needed, -1 for a
// malformed head, -2 when the head exceeds MG_HTTP_HEAD_LIMIT, -3 when the body would exceed
// MG_HTTP_BODY_LIMIT.
int mg_http_parse_head(const char* buf, size_t len, struct mg_http_message* hm, struct MgHttpHead* head);

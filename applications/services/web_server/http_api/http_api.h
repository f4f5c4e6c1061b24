// SPDX-License-Identifier: Apache-2.0
#pragma once

// The API root under /api: access and version checks in the head phase, the access and version
// endpoints, and the route table of the endpoint groups. Web server thread only.

#include "http_api_access.h"
#include "http_api_throttle.h"
#include "http_handler.h"

#include "core/kivo_string.h"

#include <stdint.h>

#define TAG_HTTP_API "HttpApi"

#define HTTP_API_VERSION_MAJOR 2u
#define HTTP_API_VERSION_MINOR 0u
#define HTTP_API_VERSION_PATCH 0u

#define HTTP_API_ACCESS_PATH "/data/access.json"
#define HTTP_API_ACCESS_MODE_KEY "access_mode"
#define HTTP_API_ACCESS_KEY_KEY "access_key"

struct ApiRootCtx {
    HttpHandlersList* handlers; // the /api routes
    ApiAccessMode access_mode;
    KivoString* access_key; // clear text in memory; sealed in the file
    bool access_key_clear;  // the file still holds the key as clear text: sealed at the next write
    // The file has been read. While it is open elsewhere it is not waited for: the mode stays disabled and
    // every request tries again.
    bool access_loaded;
    AccessThrottle throttle; // failed key attempts per peer
};

// Route context of /api: the route list and the access state read from /data/access.json (never waited
// for: a file open elsewhere is read at a later request).
void* http_api_root_ctx_alloc(void);
void http_api_root_ctx_free(void* ctx);
// Head phase of every /api request: log, access check, version check, then the groups' head routing.
bool http_api_root_on_headers(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);
// Message phase: the access endpoint, then the groups.
bool http_api_root_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);
// The version endpoint (GET "version").
bool http_api_version_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);
// The CORS preflight: 200, the header block without content type, empty body.
bool http_api_preflight(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

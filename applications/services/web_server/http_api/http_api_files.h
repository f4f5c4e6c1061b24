// SPDX-License-Identifier: Apache-2.0
#pragma once

// The storage and assets endpoint groups under /api, and the streamed upload they share. Web server thread
// only.

#include "http_handler.h"

#include "filesystem_api_defines.h"

#include "core/kivo_string.h"

#include <stddef.h>

#define TAG_HTTP_API_STORAGE "HttpApiStorage"
#define TAG_HTTP_API_ASSETS "HttpApiAssets"

#define HTTP_API_ASSETS_ROOT "/ext/assets"

// Query limits.
constexpr size_t kHttpApiStoragePathMax = 63;
constexpr size_t kHttpApiAssetsNameMax = 31;
constexpr size_t kHttpApiListNameMax = 63;

#define HTTP_ERROR_OPEN_FOR_WRITING "Failed to open file for writing"
#define HTTP_ERROR_WRITE_CHUNK "Failed to write file chunk"
#define HTTP_ERROR_REPLACE_FILE "Failed to replace file"

// The groups' routes under /api (method "*": each dispatches again through its own table).
void* http_api_storage_ctx_alloc(void);
void http_api_files_ctx_free(void* ctx);
void* http_api_assets_ctx_alloc(void);
// Head and message phase of a group whose context is its route list.
bool http_api_group_on_headers(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);
bool http_api_group_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx);

// Creates /ext/assets; the server calls it at start-up.
void http_api_assets_prepare(void);

// The answer to a storage operation's result: OK, 409 "File is in use" when a file it needs is open
// elsewhere, else `status` with `text`.
void http_reply_file_result(mg_connection* c, FS_Error error, int status, const char* text);
// The answer to a recursive remove: as above with 400 "Bad Request" (what was removed before a file in use
// stays removed).
void http_reply_removed(mg_connection* c, FS_Error error);

// The storage "list" reply for the directory `path`: {"list":[...]} streamed while the connection takes
// it, so that a folder of any size costs only one entry of memory at a time. The directory stays open
// (shared with nobody) until the reply is out or the connection closes. 400 "Bad Request" when it is not a
// directory, 409 "File is in use" when it is open elsewhere.
void http_api_list_serve(mg_connection* c, mg_http_message* hm, const char* path);

// The streamed upload of storage "write" and assets "upload", in the head phase, once the query is valid.
// The body goes to a temporary file beside `path` that replaces the file only when every announced byte
// has arrived; a connection that ends early leaves the old file as it was. `parent` (optional) is created
// first. Replies 500 "Failed to open file for writing" when the file cannot be opened.
struct HttpUploadTexts {
    const char* tag;
    const char* closing; // logged when the upload ends
};
void http_api_upload_start(mg_connection* c, mg_http_message* hm, const char* path, const char* parent,
                           const HttpUploadTexts* texts);

// SPDX-License-Identifier: Apache-2.0
// The storage group: files of the card's /ext volume by path.

#include "http_api_common.h"
#include "http_api_device.h"
#include "http_api_files.h"

#include "../http_fs.h"

#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

namespace {

// These are the texts the upload code uses for this route: its log tag and the message logged when
// the file is closed after writing.
const HttpUploadTexts kWriteTexts = {.tag = TAG_HTTP_API_STORAGE, .closing = "Closing file after write data"};

// The "path" variable as a /ext path: URL-decoded, at most 63 bytes, one trailing "/" removed, inside /ext
// (no "." or ".." component, no "\" or control characters).
bool http_storage_path(mg_http_message* hm, KivoString* path) {
    if (!http_query_var(hm, "path", path, kHttpApiStoragePathMax)) {
        return false;
    }
    // Only one trailing slash is removed, so "/ext/" becomes the volume root "/ext".
    if (kivo_string_end_with_str(path, "/")) {
        kivo_string_set_n(path, path, 0, kivo_string_size(path) - 1);
    }
    const char* text = kivo_string_get_cstr(path);
    if (strncmp(text, STORAGE_EXT_PATH_PREFIX, strlen(STORAGE_EXT_PATH_PREFIX)) != 0) {
        return false;
    }
    const char* rest = text + strlen(STORAGE_EXT_PATH_PREFIX);
    // The prefix must end at a component boundary: "/extra" is refused because the byte after the
    // prefix is 'r'.
    if (rest[0] != '\0' && rest[0] != '/') {
        return false;
    }
    // The whole text is scanned, prefix included, for bytes below 0x20, backslash and DEL.
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == '\\' || *p == 0x7F) {
            return false;
        }
    }
    // Each step takes the text between one slash and the next. For "/ext/a/../b", the component
    // "a" passes and ".." is refused. Empty components, as from "//", are let through.
    while (*rest == '/') {
        const char* start = rest + 1;
        const char* end = strchr(start, '/');
        const size_t size = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        if ((size == 1 && start[0] == '.') || (size == 2 && start[0] == '.' && start[1] == '.')) {
            return false;
        }
        rest = start + size;
    }
    return true;
}

// Parses "path"; replies 400 itself when it is not valid.
bool http_storage_begin(mg_connection* c, mg_http_message* hm, KivoString* path) {
    if (!http_storage_path(hm, path)) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        return false;
    }
    return true;
}

// This runs from the headers, before the body arrives (it is registered as on_headers). The volume
// root itself cannot be a file target, so it is refused with 400 like any bad path.
bool http_storage_write(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* path = kivo_string_alloc();
    if (!http_storage_path(hm, path) || kivo_string_equal_str(path, STORAGE_EXT_PATH_PREFIX)) {
        http_connection_refuse(c, hm, 400, HTTP_ERROR_BAD_REQUEST);
    } else {
        kivo_log_print_format(KivoLogLevelInfo, TAG_HTTP_API_STORAGE, "Write len = %u path = %s",
                              static_cast<unsigned>(hm->body.len), kivo_string_get_cstr(path));
        KivoString* parent = kivo_string_alloc_set(path);
        // The parent is everything before the last slash: "/ext/d/f.txt" gives "/ext/d", and
        // "/ext/f" gives "/ext". A slash always exists here, because a valid non-root path
        // continues past the prefix with '/'.
        const size_t slash = kivo_string_search_rchar(parent, '/', 0);
        kivo_string_set_n(parent, parent, 0, slash);
        http_api_upload_start(c, hm, kivo_string_get_cstr(path), kivo_string_get_cstr(parent), &kWriteTexts);
        kivo_string_free(parent);
    }
    kivo_string_free(path);
    return true;
}

// A file name as it may stand inside the quotes of a header value.
void http_storage_disposition_name(const char* path, KivoString* out) {
    // Only the part after the last slash is used, with quote and backslash turned into '_', so a"b
    // becomes a_b. Control characters were already refused by the path rules.
    const char* slash = strrchr(path, '/');
    for (const char* p = slash != nullptr ? slash + 1 : path; *p != '\0'; ++p) {
        kivo_string_push_back(out, (*p == '"' || *p == '\\') ? '_' : *p);
    }
}

bool http_storage_read(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* path = kivo_string_alloc();
    if (http_storage_begin(c, hm, path)) {
        // Held across the serve, which then shares the handle: a file open elsewhere is told apart from a
        // missing one (or a directory).
        FS_Error error = FSE_OK;
        void* held = http_fs_open_read(kivo_string_get_cstr(path), &error);
        if (held == nullptr) {
            if (error == FSE_ALREADY_OPEN) {
                http_reply_error(c, 409, HTTP_ERROR_IN_USE);
            } else {
                http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
            }
        } else {
            // The header text must stay alive through mg_http_serve_file, since opts points into
            // it. It is freed only after the call.
            KivoString* headers =
                kivo_string_alloc_set_str(HTTP_HEADERS_CORS "Content-Disposition: attachment; filename=\"");
            http_storage_disposition_name(kivo_string_get_cstr(path), headers);
            kivo_string_cat_str(headers, "\"\r\n");
            mg_http_serve_opts opts = {};
            opts.extra_headers = kivo_string_get_cstr(headers);
            opts.mime_types = "*=application/octet-stream";
            opts.fs = http_fs_get();
            mg_http_serve_file(c, hm, kivo_string_get_cstr(path), &opts);
            kivo_string_free(headers);
            // The held handle is closed only after the serve, which shared it.
            http_fs_close(held);
        }
    }
    kivo_string_free(path);
    return true;
}

bool http_storage_remove(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* path = kivo_string_alloc();
    if (http_storage_begin(c, hm, path)) {
        Storage* storage = http_fs_storage();
        const char* text = kivo_string_get_cstr(path);
        // The volume's root is not removed with everything on it.
        const FS_Error error =
            !kivo_string_equal_str(path, STORAGE_EXT_PATH_PREFIX) && storage_common_exists(storage, text)
                ? storage_common_try_remove_recursive(storage, text)
                : FSE_NOT_EXIST;
        http_reply_removed(c, error);
    }
    kivo_string_free(path);
    return true;
}

bool http_storage_mkdir(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* path = kivo_string_alloc();
    if (http_storage_begin(c, hm, path)) {
        Storage* storage = http_fs_storage();
        const char* text = kivo_string_get_cstr(path);
        const FS_Error error = storage_common_mkdir(storage, text);
        // Making a directory that already exists counts as success. An existing file at that path
        // still gives 400.
        if (error == FSE_OK || (error == FSE_EXIST && storage_dir_exists(storage, text))) {
            http_reply_ok(c);
        } else {
            http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        }
    }
    kivo_string_free(path);
    return true;
}

bool http_storage_list(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* path = kivo_string_alloc();
    if (http_storage_begin(c, hm, path)) {
        // The listing code sends its own reply in every case, error replies included.
        http_api_list_serve(c, hm, kivo_string_get_cstr(path));
    }
    kivo_string_free(path);
    return true;
}

bool http_storage_status(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)hm;
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    // The query is ignored: the figures are always for the /ext volume, with used bytes taken as
    // total minus free.
    uint64_t total = 0;
    uint64_t free_bytes = 0;
    bool read_only = false;
    if (storage_common_fs_info(http_fs_storage(), STORAGE_EXT_PATH_PREFIX, &total, &free_bytes, &read_only) !=
        FSE_OK) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        return true;
    }
    http_reply_json(c, 200, "{\"used_bytes\":%llu,\"free_bytes\":%llu,\"total_bytes\":%llu}\n",
                    static_cast<unsigned long long>(total - free_bytes),
                    static_cast<unsigned long long>(free_bytes), static_cast<unsigned long long>(total));
    return true;
}

// Each uri is matched against the sub-path under the group. Write runs on headers so the upload
// can begin before the body, and the rest run on the complete request.
const HttpHandler handlers_storage[] = {
    {.uri = "write", .method = "POST", .type = HttpHandlerCustom, .on_headers = http_storage_write},
    {.uri = "read", .method = "GET", .type = HttpHandlerCustom, .on_request = http_storage_read},
    {.uri = "remove", .method = "DELETE", .type = HttpHandlerCustom, .on_request = http_storage_remove},
    {.uri = "mkdir", .method = "POST", .type = HttpHandlerCustom, .on_request = http_storage_mkdir},
    {.uri = "list", .method = "GET", .type = HttpHandlerCustom, .on_request = http_storage_list},
    {.uri = "status", .method = "GET", .type = HttpHandlerCustom, .on_request = http_storage_status},
};

} // namespace

// The group's context is the handler list built from this table. It is released by
// http_api_files_ctx_free and used by the two dispatchers below.
void* http_api_storage_ctx_alloc(void) {
    return http_handlers_list_alloc(handlers_storage, sizeof(handlers_storage) / sizeof(handlers_storage[0]));
}

void http_api_files_ctx_free(void* ctx) {
    http_handlers_list_free(static_cast<HttpHandlersList*>(ctx));
}

// Header-stage dispatch for the group, using the handler list that is its context.
bool http_api_group_on_headers(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    return http_handle_headers(path, static_cast<HttpHandlersList*>(ctx), c, hm);
}

bool http_api_group_on_request(const KivoString* path, mg_connection* c, mg_http_message* hm, void* ctx) {
    return http_handle_request(path, static_cast<HttpHandlersList*>(ctx), c, hm);
}

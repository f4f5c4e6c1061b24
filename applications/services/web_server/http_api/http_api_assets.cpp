// SPDX-License-Identifier: Apache-2.0
// The assets group: files of remote applications under /ext/assets/<app_id>/.

#include "http_api_common.h"
#include "http_api_files.h"

#include "../http_fs.h"

#include "storage.h"

#include "core/log.h"

#include <net/mg.h>

namespace {

// Passed to every assets upload: the log tag, and the line logged when the upload ends.
const HttpUploadTexts kUploadTexts = {.tag = TAG_HTTP_API_ASSETS,
                                      .closing = "Closing file after upload data"};

// Runs in the head phase (on_headers), before any body is read: either the upload takes the
// connection over, or the request is refused, which detaches the parser and drains, so the body is
// never read. Only the bare "upload" path belongs to this route; any other sub-path returns false
// so the walk goes on. In every other case it returns true, since a reply has gone out.
bool http_assets_upload(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* app_id = kivo_string_alloc();
    KivoString* file = kivo_string_alloc();
    // Both names are required and each may be at most 31 bytes after URL decoding; a missing
    // value, a longer one or one holding a zero byte is refused with 400.
    if (!http_query_var(hm, "app_id", app_id, kHttpApiAssetsNameMax) ||
        !http_query_var(hm, "file", file, kHttpApiAssetsNameMax)) {
        http_connection_refuse(c, hm, 400, HTTP_ERROR_BAD_REQUEST);
    } else {
        // For app_id "demo" and file "a.bin", dir is "/ext/assets/demo" and path is
        // "/ext/assets/demo/a.bin"; dir is passed to the upload as the parent to create first.
        KivoString* dir =
            kivo_string_alloc_printf("%s/%s", HTTP_API_ASSETS_ROOT, kivo_string_get_cstr(app_id));
        KivoString* path =
            kivo_string_alloc_printf("%s/%s", kivo_string_get_cstr(dir), kivo_string_get_cstr(file));
        kivo_log_print_format(KivoLogLevelInfo, TAG_HTTP_API_ASSETS, "Upload len = %u path = %s",
                              static_cast<unsigned>(hm->body.len), kivo_string_get_cstr(path));
        // Each name must stay one level below the assets folder.
        if (!http_is_path_component(kivo_string_get_cstr(app_id)) ||
            !http_is_path_component(kivo_string_get_cstr(file))) {
            http_connection_refuse(c, hm, 500, HTTP_ERROR_OPEN_FOR_WRITING);
        } else {
            http_api_upload_start(c, hm, kivo_string_get_cstr(path), kivo_string_get_cstr(dir),
                                  &kUploadTexts);
        }
        kivo_string_free(path);
        kivo_string_free(dir);
    }
    kivo_string_free(file);
    kivo_string_free(app_id);
    return true;
}

// Runs in the message phase and removes one application's whole folder with everything in it.
bool http_assets_delete(const KivoString* sub_path, mg_connection* c, mg_http_message* hm, void* ctx) {
    (void)ctx;
    if (!kivo_string_empty(sub_path)) {
        return false;
    }
    KivoString* app_id = kivo_string_alloc();
    // An empty or dotted id would name the assets folder itself or its parent.
    if (!http_query_var(hm, "app_id", app_id, kHttpApiAssetsNameMax) ||
        !http_is_path_component(kivo_string_get_cstr(app_id))) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    } else {
        KivoString* dir =
            kivo_string_alloc_printf("%s/%s", HTTP_API_ASSETS_ROOT, kivo_string_get_cstr(app_id));
        // The result of the remove decides the reply: OK gives 200, a file open elsewhere gives
        // 409, and any other error gives 400.
        http_reply_removed(c,
                           storage_common_try_remove_recursive(http_fs_storage(), kivo_string_get_cstr(dir)));
        kivo_string_free(dir);
    }
    kivo_string_free(app_id);
    return true;
}

// Both routes use the "upload" path and are told apart by method.
const HttpHandler handlers_assets[] = {
    {.uri = "upload", .method = "POST", .type = HttpHandlerCustom, .on_headers = http_assets_upload},
    {.uri = "upload", .method = "DELETE", .type = HttpHandlerCustom, .on_request = http_assets_delete},
};

} // namespace

void* http_api_assets_ctx_alloc(void) {
    return http_handlers_list_alloc(handlers_assets, sizeof(handlers_assets) / sizeof(handlers_assets[0]));
}

// For example, FSE_ALREADY_OPEN always becomes 409 "File is in use", whatever `status` the caller
// passed.
void http_reply_file_result(mg_connection* c, FS_Error error, int status, const char* text) {
    switch (error) {
    case FSE_OK:
        http_reply_ok(c);
        break;
    case FSE_ALREADY_OPEN:
        http_reply_error(c, 409, HTTP_ERROR_IN_USE);
        break;
    default:
        http_reply_error(c, status, text);
        break;
    }
}

void http_reply_removed(mg_connection* c, FS_Error error) {
    http_reply_file_result(c, error, 400, HTTP_ERROR_BAD_REQUEST);
}

// A failure is only logged and start-up goes on; each upload still creates its application's
// folder as its parent.
void http_api_assets_prepare(void) {
    if (!storage_simply_mkdir(http_fs_storage(), HTTP_API_ASSETS_ROOT)) {
        kivo_log_print_format(KivoLogLevelError, TAG_HTTP_API_ASSETS, "Failed to create %s",
                              HTTP_API_ASSETS_ROOT);
    }
}

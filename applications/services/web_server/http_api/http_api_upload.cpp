// SPDX-License-Identifier: Apache-2.0
// Streamed uploads: the connection is taken over in the head phase and every read goes straight to a file.
// The body is written aside and renamed over the target at the end, so a client that breaks off never
// leaves a cut-off file in place of a good one.

#include "http_api_common.h"
#include "http_api_files.h"

#include "../http_fs.h"

#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <net/mg.h>

namespace {

constexpr char kTempSuffix[] = ".part";

struct WriteClientCtx {
    size_t len_remain; // bytes still expected
    File* file;        // the temporary file while it is open
    KivoString* path;
    KivoString* temp_path;
    const HttpUploadTexts* texts;
    bool committed;
};

void http_upload_close_file(WriteClientCtx* ctx) {
    if (ctx->file != nullptr) {
        kivo_log_print_format(KivoLogLevelDebug, ctx->texts->tag, "%s", ctx->texts->closing);
        storage_file_free(ctx->file);
        ctx->file = nullptr;
    }
}

// Every byte has arrived: the temporary file takes the target's place.
bool http_upload_commit(WriteClientCtx* ctx) {
    http_upload_close_file(ctx);
    Storage* storage = http_fs_storage();
    const char* path = kivo_string_get_cstr(ctx->path);
    const char* temp = kivo_string_get_cstr(ctx->temp_path);
    if (!storage_simply_remove(storage, path)) {
        return false;
    }
    const FS_Error error = storage_common_rename(storage, temp, path);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, ctx->texts->tag, "Rename %s: %s", temp,
                              storage_error_get_desc(error));
        return false;
    }
    ctx->committed = true;
    return true;
}

void http_upload_finish(mg_connection* c, WriteClientCtx* ctx) {
    if (http_upload_commit(ctx)) {
        http_reply_ok(c);
    } else {
        http_reply_error(c, 500, HTTP_ERROR_REPLACE_FILE);
    }
    http_connection_drain(c);
}

void http_upload_on_data(mg_connection* c, mg_iobuf* buf, void* context) {
    WriteClientCtx* ctx = static_cast<WriteClientCtx*>(context);
    if (ctx->file == nullptr) {
        buf->len = 0; // finished: whatever follows the announced length is dropped
        return;
    }
    const size_t chunk = buf->len < ctx->len_remain ? buf->len : ctx->len_remain;
    const size_t written = storage_file_write(ctx->file, buf->buf, chunk);
    ctx->len_remain -= written;
    buf->len = 0;
    kivo_log_print_format(KivoLogLevelTrace, ctx->texts->tag, "Wrote %zu bytes to file, remaining %zu bytes",
                          written, ctx->len_remain);
    if (written != chunk) {
        kivo_log_print_format(KivoLogLevelError, ctx->texts->tag, HTTP_ERROR_WRITE_CHUNK);
        http_reply_error(c, 500, HTTP_ERROR_WRITE_CHUNK);
        http_upload_close_file(ctx);
        http_connection_drain(c);
    } else if (ctx->len_remain == 0) {
        http_upload_finish(c, ctx);
    }
}

void http_upload_on_close(mg_connection* c, void* context) {
    WriteClientCtx* ctx = static_cast<WriteClientCtx*>(context);
    http_upload_close_file(ctx);
    if (!ctx->committed) {
        (void)storage_simply_remove(http_fs_storage(), kivo_string_get_cstr(ctx->temp_path));
    }
    kivo_string_free(ctx->temp_path);
    kivo_string_free(ctx->path);
    kivo_free(ctx);
    *http_connection_context(c) = {};
}

} // namespace

void http_api_upload_start(mg_connection* c, mg_http_message* hm, const char* path, const char* parent,
                           const HttpUploadTexts* texts) {
    kivo_check(c && hm && path && texts);
    Storage* storage = http_fs_storage();
    KivoString* temp_path = kivo_string_alloc_printf("%s%s", path, kTempSuffix);
    if (parent != nullptr) {
        (void)storage_simply_mkdir(storage, parent);
    }
    File* file = storage_file_alloc(storage);
    // A directory in the target's place could never be replaced; a stale temporary file of a broken-off
    // upload is simply started over, unless another upload of the same file has it open.
    const bool opened =
        !storage_dir_exists(storage, path) &&
        storage_file_try_open(file, kivo_string_get_cstr(temp_path), FSAM_WRITE, FSOM_CREATE_ALWAYS);
    if (!opened) {
        kivo_log_print_format(KivoLogLevelError, texts->tag, "Open %s: %s", kivo_string_get_cstr(temp_path),
                              storage_file_get_error_desc(file));
        storage_file_free(file);
        kivo_string_free(temp_path);
        http_connection_refuse(c, hm, 500, HTTP_ERROR_OPEN_FOR_WRITING);
        return;
    }
    WriteClientCtx* ctx = static_cast<WriteClientCtx*>(kivo_malloc(sizeof(WriteClientCtx)));
    ctx->len_remain = hm->body.len;
    ctx->file = file;
    ctx->path = kivo_string_alloc_set_str(path);
    ctx->temp_path = temp_path;
    ctx->texts = texts;
    if (ctx->len_remain == 0) {
        ConnectionContext* hooks = http_connection_context(c);
        hooks->raw.on_data = http_upload_on_data;
        hooks->on_close = http_upload_on_close;
        hooks->context = ctx;
        http_connection_detach(c, hm);
        http_upload_finish(c, ctx);
        return;
    }
    http_connection_take_over(c, hm, http_upload_on_data, http_upload_on_close, ctx);
}

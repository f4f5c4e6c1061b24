// SPDX-License-Identifier: Apache-2.0
// Streamed uploads: the connection is taken over in the head phase and every read goes straight to a file.
// The body is written aside, to a hidden file of its own, and copied over the target at the end, so a client
// that breaks off never leaves a cut-off file in place of a good one.

#include "http_api_common.h"
#include "http_api_files.h"

#include "../http_fs.h"

#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

namespace {

// The temporary file: a hidden name of its own in the target's folder, the first of ".upload.part",
// ".upload1.part", ... that is free, so it is never a file a user keeps or another upload writes.
constexpr char kTempName[] = ".upload";
constexpr char kTempNameAside[] = ".upload_";
constexpr char kTempExtension[] = ".part";
constexpr uint8_t kTempNameMax = 255;
constexpr size_t kCopyChunk = 8 * 1024;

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

// Copies the open `source` into the new file `to`, which must not be open elsewhere (it fails at once then).
FS_Error http_upload_copy(Storage* storage, File* source, const char* to) {
    File* target = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    if (!storage_file_try_open(target, to, FSAM_WRITE, FSOM_CREATE_NEW)) {
        error = storage_file_get_error(target);
    } else {
        uint8_t* buffer = static_cast<uint8_t*>(kivo_malloc(kCopyChunk));
        for (;;) {
            const size_t read = storage_file_read(source, buffer, kCopyChunk);
            if (storage_file_get_error(source) != FSE_OK) {
                error = storage_file_get_error(source);
                break;
            }
            if (read == 0) {
                break;
            }
            if (storage_file_write(target, buffer, read) != read) {
                error =
                    storage_file_get_error(target) != FSE_OK ? storage_file_get_error(target) : FSE_INTERNAL;
                break;
            }
        }
        kivo_free(buffer);
        // The close flushes the last data to the card, so it is part of the copy.
        if (!storage_file_close(target) && error == FSE_OK) {
            error = FSE_INTERNAL;
        }
        if (error != FSE_OK) {
            (void)storage_common_remove(storage, to); // a cut-off copy is no file
        }
    }
    storage_file_free(target);
    return error;
}

// Every byte has arrived: the temporary file takes the target's place. Nothing here waits for a file that
// is open elsewhere (a download of the target, a shell): that answers "in use" at once, and the target is
// only removed once the temporary file is held for the copy.
FS_Error http_upload_commit(WriteClientCtx* ctx) {
    http_upload_close_file(ctx);
    Storage* storage = http_fs_storage();
    const char* path = kivo_string_get_cstr(ctx->path);
    const char* temp = kivo_string_get_cstr(ctx->temp_path);
    File* source = storage_file_alloc(storage);
    FS_Error error = FSE_OK;
    if (!storage_file_try_open(source, temp, FSAM_READ, FSOM_OPEN_EXISTING)) {
        error = storage_file_get_error(source);
    } else {
        error = storage_common_remove(storage, path);
        if (error == FSE_NOT_EXIST) {
            error = FSE_OK;
        }
        if (error == FSE_OK) {
            error = http_upload_copy(storage, source, path);
        }
    }
    storage_file_free(source);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, ctx->texts->tag, "Replace %s: %s", path,
                              storage_error_get_desc(error));
        return error;
    }
    (void)storage_common_remove(storage, temp);
    ctx->committed = true;
    return FSE_OK;
}

void http_upload_finish(mg_connection* c, WriteClientCtx* ctx) {
    http_reply_file_result(c, http_upload_commit(ctx), 500, HTTP_ERROR_REPLACE_FILE);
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

// Whether `path` is open elsewhere right now (a download, a shell), without waiting for it.
bool http_upload_target_busy(Storage* storage, const char* path) {
    File* probe = storage_file_alloc(storage);
    const bool busy = !storage_file_try_open(probe, path, FSAM_READ, FSOM_OPEN_EXISTING) &&
                      storage_file_get_error(probe) == FSE_ALREADY_OPEN;
    storage_file_free(probe);
    return busy;
}

} // namespace

void http_api_upload_start(mg_connection* c, mg_http_message* hm, const char* path, const char* parent,
                           const HttpUploadTexts* texts) {
    kivo_check(c && hm && path && texts);
    Storage* storage = http_fs_storage();
    if (parent != nullptr) {
        (void)storage_simply_mkdir(storage, parent);
    }
    // A file being read cannot be replaced: said before the body is taken in, not after.
    if (http_upload_target_busy(storage, path)) {
        kivo_log_print_format(KivoLogLevelWarn, texts->tag, "%s is in use", path);
        http_connection_refuse(c, hm, 409, HTTP_ERROR_IN_USE);
        return;
    }
    const char* slash = strrchr(path, '/');
    KivoString* dir = kivo_string_alloc_set_str(path);
    kivo_string_left(dir, slash != nullptr ? static_cast<size_t>(slash - path) : 0);
    KivoString* name = kivo_string_alloc();
    storage_get_next_filename(storage, kivo_string_get_cstr(dir), kTempName, kTempExtension, name,
                              kTempNameMax);
    KivoString* temp_path = kivo_string_alloc_printf("%s/%s%s", kivo_string_get_cstr(dir),
                                                     kivo_string_get_cstr(name), kTempExtension);
    if (kivo_string_equal_str(temp_path, path)) {
        // A new file that a user calls by the temporary name itself: another name leads nowhere near it.
        storage_get_next_filename(storage, kivo_string_get_cstr(dir), kTempNameAside, kTempExtension, name,
                                  kTempNameMax);
        kivo_string_printf(temp_path, "%s/%s%s", kivo_string_get_cstr(dir), kivo_string_get_cstr(name),
                           kTempExtension);
    }
    kivo_string_free(name);
    kivo_string_free(dir);

    File* file = storage_file_alloc(storage);
    // A directory in the target's place could never be replaced. The temporary file is created new: it
    // never takes over a file that appeared under its name meanwhile.
    const bool opened =
        !storage_dir_exists(storage, path) &&
        storage_file_try_open(file, kivo_string_get_cstr(temp_path), FSAM_WRITE, FSOM_CREATE_NEW);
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

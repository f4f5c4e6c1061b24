// SPDX-License-Identifier: Apache-2.0
// The web library's file-system table over the storage service (`mg_fs_korvel`), and the safe directory
// route built on it.

#include "http_fs.h"
#include "http_api/http_api_common.h"

#include "storage.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <net/mg.h>

#include <string.h>

#define TAG "MongooseGlue"

namespace {

constexpr size_t kListNameLength = 256; // names up to 255 bytes
Storage* g_storage = nullptr;

Storage* storage() {
    kivo_check(g_storage, "web file bridge not bound");
    return g_storage;
}

int korvel_stat(const char* path, size_t* size, time_t* mtime) {
    FileInfo info = {};
    const FS_Error error = storage_common_stat(storage(), path, &info);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "stat %s: %s", path, storage_error_get_desc(error));
    if (error != FSE_OK) {
        return 0;
    }
    uint32_t timestamp = 0;
    (void)storage_common_timestamp(storage(), path, &timestamp);
    if (size != nullptr) {
        *size = static_cast<size_t>(info.size);
    }
    if (mtime != nullptr) {
        *mtime = static_cast<time_t>(timestamp);
    }
    return MG_FS_READ | MG_FS_WRITE | (file_info_is_dir(&info) ? MG_FS_DIR : 0);
}

void korvel_list(const char* path, void (*fn)(const char*, void*), void* userdata) {
    File* dir = storage_file_alloc(storage());
    if (storage_dir_try_open(dir, path)) {
        char* name = static_cast<char*>(kivo_malloc(kListNameLength));
        while (storage_dir_read(dir, nullptr, name, kListNameLength)) {
            fn(name, userdata);
        }
        kivo_free(name);
    } else {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "list %s: %s", path, storage_file_get_error_desc(dir));
    }
    storage_file_free(dir);
}

void* korvel_open(const char* path, int flags) {
    if ((flags & MG_FS_DIR) != 0) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "TODO: %s MG_FS_DIR", path);
        return nullptr;
    }
    File* file = storage_file_alloc(storage());
    const bool write = (flags & MG_FS_WRITE) != 0;
    const bool opened = write ? storage_file_try_open(file, path, FSAM_READ_WRITE, FSOM_OPEN_APPEND)
                              : storage_file_try_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "open %s (%s): %s", path, write ? "write" : "read",
                          storage_file_get_error_desc(file));
    if (!opened) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

void korvel_close(void* fd) {
    kivo_log_print_format(KivoLogLevelTrace, TAG, "close %p", fd);
    storage_file_free(static_cast<File*>(fd));
}

size_t korvel_read(void* fd, void* buf, size_t len) {
    const size_t done = storage_file_read(static_cast<File*>(fd), buf, len);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "read %p %zu: %zu", fd, len, done);
    return done;
}

size_t korvel_write(void* fd, const void* buf, size_t len) {
    const size_t done = storage_file_write(static_cast<File*>(fd), buf, len);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "write %p %zu: %zu", fd, len, done);
    return done;
}

size_t korvel_seek(void* fd, size_t offset) {
    File* file = static_cast<File*>(fd);
    const bool done = offset <= UINT32_MAX && storage_file_seek(file, static_cast<uint32_t>(offset), true);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "seek %p %zu: %s", fd, offset, done ? "ok" : "failed");
    return static_cast<size_t>(storage_file_tell(file));
}

bool korvel_rename(const char* from, const char* to) {
    (void)to;
    kivo_log_print_format(KivoLogLevelWarn, TAG, "TODO: %s", from);
    return false;
}

bool korvel_remove(const char* path) {
    const FS_Error error = storage_common_remove(storage(), path);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "remove %s: %s", path, storage_error_get_desc(error));
    return error == FSE_OK;
}

bool korvel_mkdir(const char* path) {
    const FS_Error error = storage_common_mkdir(storage(), path);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "mkdir %s: %s", path, storage_error_get_desc(error));
    return error == FSE_OK;
}

mg_fs mg_fs_korvel = {
    .st = korvel_stat,
    .ls = korvel_list,
    .op = korvel_open,
    .cl = korvel_close,
    .rd = korvel_read,
    .wr = korvel_write,
    .sk = korvel_seek,
    .mv = korvel_rename,
    .rm = korvel_remove,
    .mkd = korvel_mkdir,
};

// Appends the components of the decoded request path to `out`; false when one would leave the folder.
bool http_fs_append_components(const char* decoded, size_t length, KivoString* out) {
    if (memchr(decoded, '\0', length) != nullptr || memchr(decoded, '\\', length) != nullptr) {
        return false;
    }
    size_t start = 0;
    while (start < length) {
        const char* slash = static_cast<const char*>(memchr(decoded + start, '/', length - start));
        const size_t end = slash != nullptr ? static_cast<size_t>(slash - decoded) : length;
        const size_t size = end - start;
        if (size == 1 && decoded[start] == '.') {
            return false;
        }
        if (size == 2 && decoded[start] == '.' && decoded[start + 1] == '.') {
            return false;
        }
        if (size > 0) {
            kivo_string_push_back(out, '/');
            for (size_t i = start; i < end; ++i) {
                kivo_string_push_back(out, decoded[i]);
            }
        }
        start = end + 1;
    }
    return true;
}

} // namespace

void http_fs_bind(Storage* bound) {
    g_storage = bound;
}

Storage* http_fs_storage(void) {
    return storage();
}

mg_fs* http_fs_get(void) {
    return &mg_fs_korvel;
}

void http_fs_serve_dir(mg_connection* c, mg_http_message* hm, const KivoString* uri_path,
                       const mg_http_serve_opts* opts) {
    kivo_check(c && hm && uri_path && opts && opts->root_dir);
    const size_t size = kivo_string_size(uri_path);
    char* decoded = static_cast<char*>(kivo_malloc(size + 1));
    const int length = mg_url_decode(kivo_string_get_cstr(uri_path), size, decoded, size + 1, 0);
    KivoString* path = kivo_string_alloc_set_str(opts->root_dir);
    while (kivo_string_end_with_str(path, "/")) {
        kivo_string_set_n(path, path, 0, kivo_string_size(path) - 1);
    }
    const bool sane = length >= 0 && http_fs_append_components(decoded, static_cast<size_t>(length), path);
    if (!sane) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "refused path %s", kivo_string_get_cstr(uri_path));
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    } else {
        if ((korvel_stat(kivo_string_get_cstr(path), nullptr, nullptr) & MG_FS_DIR) != 0) {
            kivo_string_cat_str(path, "/index.html");
        }
        mg_http_serve_file(c, hm, kivo_string_get_cstr(path), opts);
    }
    kivo_string_free(path);
    kivo_free(decoded);
}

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

// One buffer of this size is reused for every entry name in korvel_list.
constexpr size_t kListNameLength = 256; // names up to 255 bytes
// Set by http_fs_bind; every table function reaches it through storage(), which fails a check
// while it is unbound.
Storage* g_storage = nullptr;

Storage* storage() {
    kivo_check(g_storage, "web file bridge not bound");
    return g_storage;
}

// Returns 0 when the service cannot stat the path, otherwise read and write flags plus MG_FS_DIR
// for a directory. A failed timestamp read leaves mtime at 0.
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

// Calls fn once per entry name, reading names only (no file info). A folder that will not open is
// logged and lists nothing.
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

// The storage service lets one handle at a time hold a path. Downloads of the same file share one handle,
// so that any number of clients can read it at once; each keeps its own position and the handle is moved
// there before each read. The bridge belongs to the server thread, which needs no lock for it.
struct SharedFile {
    File* file;
    KivoString* path;
    // Lets korvel_read skip the seek when the reading bridge already stands where the handle is.
    uint64_t position; // where the storage handle stands
    // Number of BridgeFile objects pointing here; shared_release frees the entry when it reaches
    // zero.
    uint32_t users;
    // Entries form a singly linked list headed by g_shared.
    SharedFile* next;
};

// The handle passed to the library: reading bridges use shared, writing bridges use own.
struct BridgeFile {
    SharedFile* shared; // reading
    File* own;          // writing: a handle of its own
    uint64_t offset;    // reading: this reader's position
};

SharedFile* g_shared = nullptr;

// Compares against the resolved path stored in each entry, so callers pass the resolved spelling.
SharedFile* shared_find(const char* path) {
    for (SharedFile* shared = g_shared; shared != nullptr; shared = shared->next) {
        if (kivo_string_equal_str(shared->path, path)) {
            return shared;
        }
    }
    return nullptr;
}

// Joins an existing entry for the resolved path or opens a new one. Each returned bridge holds one
// count in users until korvel_close.
BridgeFile* bridge_open_read(const char* path, FS_Error* error) {
    // Readers meet on the path the service resolves to: "/assets/www/x" and its /ext spelling are one file.
    KivoString* resolved = kivo_string_alloc_set_str(path);
    storage_common_resolve_path_and_ensure_app_directory(storage(), resolved);
    SharedFile* shared = shared_find(kivo_string_get_cstr(resolved));
    if (shared == nullptr) {
        File* file = storage_file_alloc(storage());
        // On failure the storage error goes to the caller, and nothing allocated here remains.
        if (!storage_file_try_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            *error = storage_file_get_error(file);
            kivo_log_print_format(KivoLogLevelDebug, TAG, "open %s (read): %s", path,
                                  storage_file_get_error_desc(file));
            storage_file_free(file);
            kivo_string_free(resolved);
            return nullptr;
        }
        shared = static_cast<SharedFile*>(kivo_malloc(sizeof(SharedFile)));
        shared->file = file;
        // The resolved string now belongs to the entry; when an entry already exists it is freed
        // instead.
        shared->path = resolved;
        shared->next = g_shared;
        g_shared = shared;
    } else {
        kivo_string_free(resolved);
    }
    ++shared->users;
    kivo_log_print_format(KivoLogLevelDebug, TAG, "open %s (read): %lu readers", path,
                          static_cast<unsigned long>(shared->users));
    *error = FSE_OK;
    BridgeFile* bridge = static_cast<BridgeFile*>(kivo_malloc(sizeof(BridgeFile)));
    bridge->shared = shared;
    return bridge;
}

// Drops one reader; the last one unlinks the entry and frees the storage handle, so the path can
// be opened elsewhere again.
void shared_release(SharedFile* shared) {
    if (--shared->users > 0) {
        return;
    }
    // Walking the links themselves removes the head and an inner entry the same way.
    for (SharedFile** link = &g_shared; *link != nullptr; link = &(*link)->next) {
        if (*link == shared) {
            *link = shared->next;
            break;
        }
    }
    storage_file_free(shared->file);
    kivo_string_free(shared->path);
    kivo_free(shared);
}

// Directory opens are refused; reads go through the shared path; writes get a handle of their own,
// opened read-write in append mode.
void* korvel_open(const char* path, int flags) {
    if ((flags & MG_FS_DIR) != 0) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "TODO: %s MG_FS_DIR", path);
        return nullptr;
    }
    if ((flags & MG_FS_WRITE) == 0) {
        FS_Error error = FSE_OK;
        return bridge_open_read(path, &error);
    }
    File* file = storage_file_alloc(storage());
    const bool opened = storage_file_try_open(file, path, FSAM_READ_WRITE, FSOM_OPEN_APPEND);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "open %s (write): %s", path,
                          storage_file_get_error_desc(file));
    if (!opened) {
        storage_file_free(file);
        return nullptr;
    }
    BridgeFile* bridge = static_cast<BridgeFile*>(kivo_malloc(sizeof(BridgeFile)));
    bridge->own = file;
    return bridge;
}

void korvel_close(void* fd) {
    kivo_log_print_format(KivoLogLevelTrace, TAG, "close %p", fd);
    BridgeFile* bridge = static_cast<BridgeFile*>(fd);
    if (bridge->shared != nullptr) {
        shared_release(bridge->shared);
    } else {
        storage_file_free(bridge->own);
    }
    kivo_free(bridge);
}

// A shared handle is moved only when another reader or korvel_seek left it elsewhere. For example,
// if reader A is at 4096 and reader B then reads to 8192, A's next read first seeks back to 4096.
size_t korvel_read(void* fd, void* buf, size_t len) {
    BridgeFile* bridge = static_cast<BridgeFile*>(fd);
    size_t done = 0;
    if (bridge->shared == nullptr) {
        done = storage_file_read(bridge->own, buf, len);
    } else {
        SharedFile* shared = bridge->shared;
        // storage_file_seek takes 32 bits, so an offset above UINT32_MAX is never placed and the
        // read returns 0.
        const bool placed = shared->position == bridge->offset ||
                            (bridge->offset <= UINT32_MAX &&
                             storage_file_seek(shared->file, static_cast<uint32_t>(bridge->offset), true));
        if (placed) {
            done = storage_file_read(shared->file, buf, len);
            bridge->offset += done;
            shared->position = bridge->offset;
        } else {
            // After a failed seek the real position is read back, so the next reader does not
            // trust a stale value.
            shared->position = storage_file_tell(shared->file);
        }
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "read %p %zu: %zu", fd, len, done);
    return done;
}

size_t korvel_write(void* fd, const void* buf, size_t len) {
    BridgeFile* bridge = static_cast<BridgeFile*>(fd);
    // Writes go only through the writing handle; the result is the byte count the service
    // accepted.
    const size_t done = bridge->own != nullptr ? storage_file_write(bridge->own, buf, len) : 0;
    kivo_log_print_format(KivoLogLevelTrace, TAG, "write %p %zu: %zu", fd, len, done);
    return done;
}

// For a reader this only records the offset and returns it unchecked. A writer gets the handle's
// actual position, so a failed or out-of-range seek reports where the handle really stands.
size_t korvel_seek(void* fd, size_t offset) {
    BridgeFile* bridge = static_cast<BridgeFile*>(fd);
    if (bridge->shared != nullptr) {
        // Moved for real before the next read, which may come after another reader's.
        bridge->offset = offset;
        kivo_log_print_format(KivoLogLevelTrace, TAG, "seek %p %zu", fd, offset);
        return offset;
    }
    const bool done =
        offset <= UINT32_MAX && storage_file_seek(bridge->own, static_cast<uint32_t>(offset), true);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "seek %p %zu: %s", fd, offset, done ? "ok" : "failed");
    return static_cast<size_t>(storage_file_tell(bridge->own));
}

bool korvel_rename(const char* from, const char* to) {
    (void)to;
    kivo_log_print_format(KivoLogLevelWarn, TAG, "TODO: %s", from);
    return false;
}

// True only for FSE_OK; the library sees every other error the same way.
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

// The table handed out by http_fs_get; each library slot maps to one function above.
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
    // A NUL byte or a backslash anywhere refuses the whole path.
    if (memchr(decoded, '\0', length) != nullptr || memchr(decoded, '\\', length) != nullptr) {
        return false;
    }
    size_t start = 0;
    // Splits on '/' and drops empty components, so "a//b/" appends "/a/b". A component of exactly
    // "." or ".." refuses, while "..." or ".x" pass.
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
        // After the last component, end equals length, so start passes length and the loop stops.
        start = end + 1;
    }
    return true;
}

} // namespace

// Must run before any table function, since each of them checks for a bound service.
void http_fs_bind(Storage* bound) {
    g_storage = bound;
}

Storage* http_fs_storage(void) {
    return storage();
}

mg_fs* http_fs_get(void) {
    return &mg_fs_korvel;
}

void* http_fs_open_read(const char* path, FS_Error* error) {
    kivo_check(path && error);
    return bridge_open_read(path, error);
}

void http_fs_close(void* fd) {
    kivo_check(fd);
    korvel_close(fd);
}

void http_fs_serve_dir(mg_connection* c, mg_http_message* hm, const KivoString* uri_path,
                       const mg_http_serve_opts* opts) {
    kivo_check(c && hm && uri_path && opts && opts->root_dir);
    const size_t size = kivo_string_size(uri_path);
    // URL decoding never lengthens the text, so the input size plus a terminator suffices; a
    // negative result from the decoder refuses the request below.
    char* decoded = static_cast<char*>(kivo_malloc(size + 1));
    const int length = mg_url_decode(kivo_string_get_cstr(uri_path), size, decoded, size + 1, 0);
    KivoString* path = kivo_string_alloc_set_str(opts->root_dir);
    // Trailing slashes are cut from the root so each appended "/component" joins with a single
    // slash; a root of "/" becomes empty.
    while (kivo_string_end_with_str(path, "/")) {
        kivo_string_set_n(path, path, 0, kivo_string_size(path) - 1);
    }
    const bool sane = length >= 0 && http_fs_append_components(decoded, static_cast<size_t>(length), path);
    if (!sane) {
        kivo_log_print_format(KivoLogLevelWarn, TAG, "refused path %s", kivo_string_get_cstr(uri_path));
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
    } else {
        // korvel_stat returns 0 for a missing path, so only an existing directory gets
        // "/index.html".
        if ((korvel_stat(kivo_string_get_cstr(path), nullptr, nullptr) & MG_FS_DIR) != 0) {
            kivo_string_cat_str(path, "/index.html");
        }
        // Held across the serve: the library's own open then shares it. A file open elsewhere is told
        // apart from a missing one.
        FS_Error error = FSE_OK;
        void* held = bridge_open_read(kivo_string_get_cstr(path), &error);
        // Only a file open elsewhere answers 409; any other failure, such as a missing file, is
        // left to mg_http_serve_file to answer.
        if (held == nullptr && error == FSE_ALREADY_OPEN) {
            http_reply_error(c, 409, HTTP_ERROR_IN_USE);
        } else {
            mg_http_serve_file(c, hm, kivo_string_get_cstr(path), opts);
        }
        if (held != nullptr) {
            // The library's own open during the serve joined this entry, so closing the held
            // bridge leaves the handle open while the library still reads.
            korvel_close(held);
        }
    }
    kivo_string_free(path);
    kivo_free(decoded);
}

// SPDX-License-Identifier: Apache-2.0
// The storage "list" reply, streamed. A folder may hold thousands of entries; the reply is never built
// whole. Its length is measured in a first pass over the folder, then the library sends it like a file:
// a small file-system table of its own hands out the text an entry at a time as the connection takes it.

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

constexpr char kHead[] = "{\"list\":[";
constexpr char kTail[] = "]}\n";
constexpr size_t kHeadLength = sizeof(kHead) - 1;
constexpr size_t kTailLength = sizeof(kTail) - 1;

enum class Phase : uint8_t { Head, Entries, Tail, Done };

struct Listing {
    File* dir;        // open while entries remain
    KivoString* path; // for the log
    size_t total;     // the length promised in Content-Length
    size_t handed;    // bytes handed to the library so far
    size_t entries;   // entries handed so far
    Phase phase;
    KivoString* pending; // text made and not yet handed out
    size_t pending_at;
};

// The listing that mg_http_serve_file is about to open; set and cleared around that one call on the server
// thread.
Listing* g_serving = nullptr;

// One entry's text, with the comma before every entry but the first.
bool read_entry(File* dir, bool first, KivoString* out) {
    char name[kHttpApiListNameMax + 1];
    FileInfo info;
    if (!storage_dir_read(dir, &info, name, sizeof(name))) {
        return false;
    }
    kivo_string_reset(out);
    if (!first) {
        kivo_string_push_back(out, ',');
    }
    kivo_string_cat_printf(out, "{\"type\":\"%s\",\"name\":\"", file_info_is_dir(&info) ? "dir" : "file");
    http_api_json_escape_cat(out, name);
    if (file_info_is_dir(&info)) {
        kivo_string_cat_str(out, "\"}");
    } else {
        kivo_string_cat_printf(out, "\",\"size\":%lu}", static_cast<unsigned long>(info.size));
    }
    return true;
}

void listing_free(Listing* listing) {
    if (listing->dir != nullptr) {
        storage_file_free(listing->dir);
    }
    kivo_string_free(listing->pending);
    kivo_string_free(listing->path);
    kivo_free(listing);
}

// The next piece of text into `pending`. Entries that arrived since the measuring pass and no longer fit
// are left out, and entries that went are made up for by white space before the closing bracket: the
// reply is always valid JSON of exactly the promised length.
void listing_advance(Listing* listing) {
    kivo_string_reset(listing->pending);
    listing->pending_at = 0;
    switch (listing->phase) {
    case Phase::Head:
        kivo_string_set_str(listing->pending, kHead);
        listing->phase = Phase::Entries;
        return;
    case Phase::Entries:
        if (read_entry(listing->dir, listing->entries == 0, listing->pending)) {
            if (listing->handed + kivo_string_size(listing->pending) + kTailLength <= listing->total) {
                ++listing->entries;
                return;
            }
            kivo_log_print_format(KivoLogLevelWarn, TAG_HTTP_API_STORAGE, "%s grew while listed: cut at %zu",
                                  kivo_string_get_cstr(listing->path), listing->entries);
            kivo_string_reset(listing->pending);
        }
        // Done with the folder: released before the last bytes go out.
        if (listing->dir != nullptr) {
            storage_file_free(listing->dir);
            listing->dir = nullptr;
        }
        listing->phase = Phase::Tail;
        return;
    case Phase::Tail:
        for (size_t i = listing->handed + kTailLength; i < listing->total; ++i) {
            kivo_string_push_back(listing->pending, ' ');
        }
        kivo_string_cat_str(listing->pending, kTail);
        listing->phase = Phase::Done;
        return;
    case Phase::Done:
        return;
    }
}

int listing_stat(const char* path, size_t* size, time_t* mtime) {
    (void)path;
    kivo_check(g_serving != nullptr, "listing served outside its reply");
    if (size != nullptr) {
        *size = g_serving->total;
    }
    if (mtime != nullptr) {
        *mtime = 0;
    }
    return MG_FS_READ;
}

void* listing_open(const char* path, int flags) {
    (void)path;
    (void)flags;
    kivo_check(g_serving != nullptr, "listing served outside its reply");
    Listing* listing = g_serving;
    g_serving = nullptr;
    return listing;
}

void listing_close(void* fd) {
    listing_free(static_cast<Listing*>(fd));
}

size_t listing_read(void* fd, void* buf, size_t len) {
    Listing* listing = static_cast<Listing*>(fd);
    uint8_t* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < len && listing->handed < listing->total) {
        const size_t available = kivo_string_size(listing->pending) - listing->pending_at;
        if (available == 0) {
            if (listing->phase == Phase::Done) {
                break;
            }
            listing_advance(listing);
            continue;
        }
        size_t take = available < len - done ? available : len - done;
        take = take < listing->total - listing->handed ? take : listing->total - listing->handed;
        memcpy(out + done, kivo_string_get_cstr(listing->pending) + listing->pending_at, take);
        listing->pending_at += take;
        listing->handed += take;
        done += take;
    }
    return done;
}

size_t listing_write(void*, const void*, size_t) {
    return 0;
}

size_t listing_seek(void* fd, size_t) {
    return static_cast<Listing*>(fd)->handed;
}

bool listing_rename(const char*, const char*) {
    return false;
}

bool listing_path_op(const char*) {
    return false;
}

void listing_list(const char*, void (*)(const char*, void*), void*) {}

mg_fs mg_fs_listing = {
    .st = listing_stat,
    .ls = listing_list,
    .op = listing_open,
    .cl = listing_close,
    .rd = listing_read,
    .wr = listing_write,
    .sk = listing_seek,
    .mv = listing_rename,
    .rm = listing_path_op,
    .mkd = listing_path_op,
};

} // namespace

void http_api_list_serve(mg_connection* c, mg_http_message* hm, const char* path) {
    kivo_check(c && hm && path);
    File* dir = storage_file_alloc(http_fs_storage());
    if (!storage_dir_try_open(dir, path)) {
        http_reply_error(c, storage_file_get_error(dir) == FSE_ALREADY_OPEN ? 409 : 400,
                         storage_file_get_error(dir) == FSE_ALREADY_OPEN ? HTTP_ERROR_IN_USE
                                                                         : HTTP_ERROR_BAD_REQUEST);
        storage_file_free(dir);
        return;
    }
    // The measuring pass; the folder stays open, so nothing can take it between the two passes.
    Listing* listing = static_cast<Listing*>(kivo_malloc(sizeof(Listing)));
    listing->dir = dir;
    listing->path = kivo_string_alloc_set_str(path);
    listing->pending = kivo_string_alloc();
    listing->total = kHeadLength + kTailLength;
    size_t count = 0;
    while (read_entry(dir, count == 0, listing->pending)) {
        listing->total += kivo_string_size(listing->pending);
        ++count;
    }
    kivo_string_reset(listing->pending);
    if (!storage_dir_rewind(dir)) {
        http_reply_error(c, 400, HTTP_ERROR_BAD_REQUEST);
        listing_free(listing);
        return;
    }
    kivo_log_print_format(KivoLogLevelDebug, TAG_HTTP_API_STORAGE, "List %s: %zu entries, %zu bytes", path,
                          count, listing->total);

    mg_http_serve_opts opts = {};
    opts.extra_headers = HTTP_HEADERS_CORS;
    opts.mime_types = "*=application/json";
    opts.fs = &mg_fs_listing;
    g_serving = listing;
    mg_http_serve_file(c, hm, path, &opts);
    if (g_serving != nullptr) {
        // The library did not take it (it cannot refuse a table that always answers, but the listing must
        // not outlive the call either way).
        g_serving = nullptr;
        listing_free(listing);
    }
}

// SPDX-License-Identifier: Apache-2.0
#include "dir_walk.h"

#include "storage.h"

#include "core/check.h"
#include "core/heap_allocator.h"
#include "core/memmgr.h"

#include <new>
#include <vector>

namespace {

constexpr uint16_t kNameBufferSize = 256; // names of up to 255 characters and the terminator

} // namespace

struct DirWalk {
    Storage* storage = nullptr;
    File* file = nullptr;          // one directory handle for every level; owned
    KivoString* path = nullptr;    // the directory being read; owned
    KivoString* descend = nullptr; // a subdirectory to enter before the next read (empty: none); owned
    // Entries read in each directory above the current one, outermost first.
    std::vector<size_t, KivoHeapAllocator<size_t>> index_list;
    size_t current_index = 0; // entries read so far in the current directory
    bool recursive = true;
    DirWalkFilterCb filter_cb = nullptr;
    void* filter_context = nullptr;
    char* name = nullptr; // kNameBufferSize bytes; owned
};

namespace {

void reset_walk(DirWalk* dir_walk) {
    dir_walk->index_list.clear();
    dir_walk->current_index = 0;
    kivo_string_reset(dir_walk->descend);
}

// Enters the pending subdirectory, remembering where the current directory stopped.
bool enter_subdirectory(DirWalk* dir_walk) {
    dir_walk->index_list.push_back(dir_walk->current_index);
    dir_walk->current_index = 0;
    (void)storage_dir_close(dir_walk->file);
    kivo_string_cat_str(dir_walk->path, "/");
    kivo_string_cat(dir_walk->path, dir_walk->descend);
    kivo_string_reset(dir_walk->descend);
    return storage_dir_open(dir_walk->file, kivo_string_get_cstr(dir_walk->path));
}

// Goes back to the parent and reads past the entries already returned from it. False on an error; the end
// of the parent while skipping is not an error (the next read finds it again).
bool leave_subdirectory(DirWalk* dir_walk) {
    const size_t skip = dir_walk->index_list.back();
    dir_walk->index_list.pop_back();
    (void)storage_dir_close(dir_walk->file);
    const size_t slash = kivo_string_search_rchar(dir_walk->path, '/', 0);
    kivo_check(slash != KIVO_STRING_FAILURE); // every stacked level added one "/"
    kivo_string_left(dir_walk->path, slash);
    if (!storage_dir_open(dir_walk->file, kivo_string_get_cstr(dir_walk->path))) {
        return false;
    }
    dir_walk->current_index = 0;
    while (dir_walk->current_index < skip) {
        if (!storage_dir_read(dir_walk->file, nullptr, nullptr, 0)) {
            return storage_file_get_error(dir_walk->file) == FSE_NOT_EXIST;
        }
        ++dir_walk->current_index;
    }
    return true;
}

} // namespace

DirWalk* dir_walk_alloc(Storage* storage) {
    kivo_check(storage);
    auto* dir_walk = new (kivo_malloc(sizeof(DirWalk))) DirWalk{};
    dir_walk->storage = storage;
    dir_walk->file = storage_file_alloc(storage);
    dir_walk->path = kivo_string_alloc();
    dir_walk->descend = kivo_string_alloc();
    dir_walk->name = static_cast<char*>(kivo_malloc(kNameBufferSize));
    return dir_walk;
}

void dir_walk_free(DirWalk* dir_walk) {
    kivo_check(dir_walk);
    storage_file_free(dir_walk->file); // closes the directory when open
    kivo_string_free(dir_walk->path);
    kivo_string_free(dir_walk->descend);
    kivo_free(dir_walk->name);
    dir_walk->~DirWalk();
    kivo_free(dir_walk);
}

void dir_walk_set_recursive(DirWalk* dir_walk, bool recursive) {
    kivo_check(dir_walk);
    dir_walk->recursive = recursive;
}

void dir_walk_set_filter_cb(DirWalk* dir_walk, DirWalkFilterCb cb, void* context) {
    kivo_check(dir_walk);
    dir_walk->filter_cb = cb;
    dir_walk->filter_context = context;
}

bool dir_walk_open(DirWalk* dir_walk, const char* path) {
    kivo_check(dir_walk && path);
    dir_walk_close(dir_walk);
    kivo_string_set_str(dir_walk->path, path);
    return storage_dir_open(dir_walk->file, path);
}

DirWalkResult dir_walk_read(DirWalk* dir_walk, KivoString* return_path, FileInfo* fileinfo) {
    kivo_check(dir_walk);
    while (true) {
        // A directory is entered only after it has been returned, so it comes before its contents.
        if (!kivo_string_empty(dir_walk->descend) && !enter_subdirectory(dir_walk)) {
            return DirWalkError;
        }

        FileInfo info = {};
        if (!storage_dir_read(dir_walk->file, &info, dir_walk->name, kNameBufferSize)) {
            if (storage_file_get_error(dir_walk->file) != FSE_NOT_EXIST) {
                return DirWalkError;
            }
            if (dir_walk->index_list.empty()) {
                return DirWalkLast;
            }
            if (!leave_subdirectory(dir_walk)) {
                return DirWalkError;
            }
            continue;
        }
        ++dir_walk->current_index;

        if (file_info_is_dir(&info) && dir_walk->recursive) {
            kivo_string_set_str(dir_walk->descend, dir_walk->name);
        }
        if (dir_walk->filter_cb != nullptr &&
            !dir_walk->filter_cb(dir_walk->name, &info, dir_walk->filter_context)) {
            continue;
        }
        if (return_path != nullptr) {
            kivo_string_printf(return_path, "%s/%s", kivo_string_get_cstr(dir_walk->path), dir_walk->name);
        }
        if (fileinfo != nullptr) {
            *fileinfo = info;
        }
        return DirWalkOK;
    }
}

FS_Error dir_walk_get_error(DirWalk* dir_walk) {
    kivo_check(dir_walk);
    return storage_file_get_error(dir_walk->file);
}

void dir_walk_close(DirWalk* dir_walk) {
    kivo_check(dir_walk);
    if (storage_file_is_open(dir_walk->file)) {
        (void)storage_dir_close(dir_walk->file);
    }
    reset_walk(dir_walk);
}

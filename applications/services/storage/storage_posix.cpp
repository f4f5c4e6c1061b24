// SPDX-License-Identifier: Apache-2.0
#include "storage_posix.h"

#include "storage.h"

#include "core/check.h"
#include "core/heap_allocator.h"
#include "core/log.h"
#include "core/memmgr.h"

#include <fcntl.h>
#include <string.h>

#include <functional>
#include <map>

#define TAG "StoragePosix"

namespace {

using DescriptorMap =
    std::map<uint16_t, File*, std::less<uint16_t>, KivoHeapAllocator<std::pair<const uint16_t, File*>>>;

struct StoragePosix {
    Storage* storage;
    DescriptorMap files;
};

// The single instance made by storage_posix_alloc; null before it and after storage_posix_reset.
// Every descriptor call below reads it without a lock.
StoragePosix* g_storage_posix = nullptr;

// Descriptors run from 0 to one below this, so 65535 is never handed out and next_descriptor
// reports -1 once 0 to 65534 are all taken.
constexpr uint32_t kMaxDescriptors = UINT16_MAX;

File* file_of(int fd) {
    // The range check keeps a descriptor above 65535 from being cut down to the 16-bit key of some
    // other open file.
    if (g_storage_posix == nullptr || fd < 0 || fd > UINT16_MAX) {
        return nullptr;
    }
    const auto it = g_storage_posix->files.find(static_cast<uint16_t>(fd));
    return it == g_storage_posix->files.end() ? nullptr : it->second;
}

// The lowest free descriptor, or -1 when all are taken.
int next_descriptor() {
    // The map keeps its keys in ascending order, so the walk stops at the first gap. With keys {0,
    // 1, 3}, candidate counts 0 and 1 and stops at key 3, giving 2; with no keys it stays 0.
    uint32_t candidate = 0;
    for (const auto& [fd, file] : g_storage_posix->files) {
        if (fd != candidate) {
            break;
        }
        ++candidate;
    }
    return candidate < kMaxDescriptors ? static_cast<int>(candidate) : -1;
}

FS_AccessMode access_mode_of(int flags) {
    // O_RDONLY and any access value other than O_WRONLY or O_RDWR open for reading only.
    switch (flags & O_ACCMODE) {
    case O_WRONLY:
        return FSAM_WRITE;
    case O_RDWR:
        return FSAM_READ_WRITE;
    default:
        return FSAM_READ;
    }
}

// The open mode that carries the flags' meaning. Truncating or appending to a file that must already exist
// is an existing open followed by the truncation or the move to the end.
FS_OpenMode open_mode_of(int flags) {
    // With O_CREAT the checks run in the order O_EXCL, O_TRUNC, O_APPEND, so
    // O_CREAT|O_TRUNC|O_APPEND gives FSOM_CREATE_ALWAYS. Without O_CREAT the result is always
    // FSOM_OPEN_EXISTING, and _open applies any truncation or append itself.
    if ((flags & O_CREAT) != 0) {
        if ((flags & O_EXCL) != 0) {
            return FSOM_CREATE_NEW;
        }
        if ((flags & O_TRUNC) != 0) {
            return FSOM_CREATE_ALWAYS;
        }
        if ((flags & O_APPEND) != 0) {
            return FSOM_OPEN_APPEND;
        }
        return FSOM_OPEN_ALWAYS;
    }
    return FSOM_OPEN_EXISTING;
}

} // namespace

void storage_posix_alloc(Storage* storage) {
    kivo_check(storage);
    kivo_check(g_storage_posix == nullptr);
    g_storage_posix = static_cast<StoragePosix*>(kivo_malloc(sizeof(StoragePosix)));
    new (g_storage_posix) StoragePosix{storage, {}};
}

void storage_posix_reset(void) {
    g_storage_posix = nullptr;
}

extern "C" {

// The permission bits in mode play no part in the open.
int _open(const char* name, int flags, int mode) {
    (void)mode;
    kivo_check(name);
    kivo_check(g_storage_posix != nullptr);
    const FS_AccessMode access_mode = access_mode_of(flags);
    const FS_OpenMode open_mode = open_mode_of(flags);
    // The descriptor is chosen before any File is allocated, so a full table costs no allocation.
    const int fd = next_descriptor();
    if (fd < 0) {
        return -1;
    }
    File* file = storage_file_alloc(g_storage_posix->storage);
    bool opened = storage_file_open(file, name, access_mode, open_mode);
    // Truncation and the move to the end happen only for an existing open with write access.
    // O_RDONLY|O_TRUNC leaves the file as it is, and a failed truncate or seek fails the whole
    // open.
    if (opened && open_mode == FSOM_OPEN_EXISTING && (access_mode & FSAM_WRITE) != 0) {
        if ((flags & O_TRUNC) != 0) {
            opened = storage_file_truncate(file);
        } else if ((flags & O_APPEND) != 0) {
            opened = storage_file_seek(file, static_cast<uint32_t>(storage_file_size(file)), true);
        }
    }
    if (!opened) {
        // The error is read from the handle before storage_file_free releases it.
        kivo_log_print_format(KivoLogLevelTrace, TAG,
                              "Failed to open file %s, flags in %d, access_mode %d, open_mode %d, error %d",
                              name, flags, access_mode, open_mode, storage_file_get_error(file));
        storage_file_free(file);
        return -1;
    }
    // The descriptor enters the table only after the open fully succeeded, so a failed open leaves
    // next_descriptor's answer unchanged.
    g_storage_posix->files.emplace(static_cast<uint16_t>(fd), file);
    kivo_log_print_format(KivoLogLevelTrace, TAG, "Opened file %s, file %p", name, static_cast<void*>(file));
    return fd;
}

int _close(int fd) {
    File* file = file_of(fd);
    if (file == nullptr) {
        return -1;
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "close %p", static_cast<void*>(file));
    // The entry is erased before the handle is freed, so the table never holds a pointer to a
    // freed File.
    g_storage_posix->files.erase(static_cast<uint16_t>(fd));
    storage_file_free(file);
    return 0;
}

int _read(int fd, void* buffer, size_t count) {
    File* file = file_of(fd);
    if (file == nullptr) {
        return -1;
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "read %p, count %d", static_cast<void*>(file),
                          static_cast<int>(count));
    return static_cast<int>(storage_file_read(file, buffer, count));
}

int _write(int fd, const void* buffer, size_t count) {
    File* file = file_of(fd);
    if (file == nullptr) {
        return -1;
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "write %p, count %d", static_cast<void*>(file),
                          static_cast<int>(count));
    return static_cast<int>(storage_file_write(file, buffer, count));
}

off_t _lseek(int fd, off_t pos, int whence) {
    File* file = file_of(fd);
    if (file == nullptr) {
        return -1;
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "lseek %p, pos %d, whence %d", static_cast<void*>(file),
                          static_cast<int>(pos), whence);
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = pos;
        break;
    case SEEK_CUR:
        // The arithmetic is done in 64 bits, so a negative result stays visible. For example, at
        // position 4 a SEEK_CUR of -10 gives -6, which is refused below and leaves the position
        // unchanged.
        target = static_cast<int64_t>(storage_file_tell(file)) + pos;
        break;
    case SEEK_END:
        target = static_cast<int64_t>(storage_file_size(file)) + pos;
        break;
    default:
        target = 0;
        break;
    }
    // The card's files are addressed with 32-bit positions.
    if (target < 0 || target > static_cast<int64_t>(UINT32_MAX)) {
        return -1;
    }
    if (!storage_file_seek(file, static_cast<uint32_t>(target), true)) {
        return -1;
    }
    // The return value is the library's position after the seek, not the computed target.
    return static_cast<off_t>(storage_file_tell(file));
}

int _fstat(int fd, struct stat* st) {
    File* file = file_of(fd);
    if (file == nullptr || st == nullptr) {
        return -1;
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "fstat %p", static_cast<void*>(file));
    // Only st_mode and st_size are filled, and every open descriptor reports itself as a regular
    // file.
    memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG;
    st->st_size = static_cast<off_t>(storage_file_size(file));
    return 0;
}

int _isatty(int fd) {
    (void)fd;
    return 0;
}
}

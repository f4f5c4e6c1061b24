// SPDX-License-Identifier: Apache-2.0
#include "graphics/fs.h"

#include "core/check.h"

#include <atomic>

namespace {

// Routes file and directory calls to drivers registered under drive letters A to Z. A path picks
// its driver by an "X:" prefix, or drive C when it starts with '/', and the driver receives the
// rest of the path. gfx_fs_open and gfx_fs_dir_open store the driver and its handle in the
// caller's GfxFsFile or GfxFsDir, and each later call forwards that handle to the driver's
// matching callback. A driver may leave any callback null, which reports GfxFsNotSupported, while
// a file or directory holding no driver reports GfxFsInvalidParam.
constexpr int kDriveCount = 26;
constexpr char kDefaultDrive = 'C';

// Registered at start-up by one thread and read by any; atomic so a late registration is seen whole.
std::atomic<GfxFsDriver*> g_drivers[kDriveCount];

bool is_drive_letter(char letter) {
    return letter >= 'A' && letter <= 'Z';
}

// The driver and the path it sees: "X:rest" gives X and "rest"; "/rest" gives 'C' and "/rest".
GfxFsDriver* resolve(const char* path, const char** driver_path) {
    kivo_check(path != nullptr);
    char letter = 0;
    // Only upper-case letters count as drives, so a relative path or a lower-case prefix such as
    // "c:x" finds no driver and open reports GfxFsNotFound.
    if (is_drive_letter(path[0]) && path[1] == ':') {
        letter = path[0];
        *driver_path = path + 2;
    } else if (path[0] == '/') {
        letter = kDefaultDrive;
        *driver_path = path;
    } else {
        return nullptr;
    }
    return gfx_fs_get_driver(letter);
}

} // namespace

void gfx_fs_driver_register(GfxFsDriver* drv) {
    kivo_check(drv != nullptr);
    kivo_check(is_drive_letter(drv->letter), "Gfx: bad drive letter");
    // A second registration for the same letter replaces the first; the release store pairs with
    // the acquire load in gfx_fs_get_driver, so a reader that sees the pointer also sees the
    // driver's fields.
    g_drivers[drv->letter - 'A'].store(drv, std::memory_order_release);
}

void gfx_fs_driver_unregister(char letter) {
    kivo_check(is_drive_letter(letter), "Gfx: bad drive letter");
    g_drivers[letter - 'A'].store(nullptr, std::memory_order_release);
}

GfxFsDriver* gfx_fs_get_driver(char letter) {
    if (!is_drive_letter(letter)) {
        return nullptr;
    }
    return g_drivers[letter - 'A'].load(std::memory_order_acquire);
}

GfxFsResult gfx_fs_open(GfxFsFile* file, const char* path, GfxFsMode mode) {
    kivo_check(file != nullptr);
    // Cleared first so a failed open leaves the file in the detached state that the other calls
    // reject with GfxFsInvalidParam.
    file->drv = nullptr;
    file->handle = nullptr;
    const char* driver_path = nullptr;
    GfxFsDriver* drv = resolve(path, &driver_path);
    if (drv == nullptr) {
        return GfxFsNotFound;
    }
    if (drv->open == nullptr) {
        return GfxFsNotSupported;
    }
    void* handle = drv->open(drv, driver_path, mode);
    if (handle == nullptr) {
        // The driver reports any failure to open only by a null handle, so every such failure
        // comes back as not found.
        return GfxFsNotFound;
    }
    file->drv = drv;
    file->handle = handle;
    return GfxFsOk;
}

GfxFsResult gfx_fs_close(GfxFsFile* file) {
    kivo_check(file != nullptr);
    if (file->drv == nullptr) {
        return GfxFsInvalidParam;
    }
    GfxFsResult result = GfxFsNotSupported;
    if (file->drv->close != nullptr) {
        // The driver is detached even when its close fails or is missing, so a second close
        // reports GfxFsInvalidParam instead of reaching the driver again.
        result = file->drv->close(file->drv, file->handle);
    }
    file->drv = nullptr;
    file->handle = nullptr;
    return result;
}

GfxFsResult gfx_fs_read(GfxFsFile* file, void* buf, uint32_t btr, uint32_t* br) {
    kivo_check(file != nullptr && (buf != nullptr || btr == 0));
    uint32_t moved = 0;
    GfxFsResult result = GfxFsInvalidParam;
    if (file->drv != nullptr) {
        result = file->drv->read != nullptr ? file->drv->read(file->drv, file->handle, buf, btr, &moved)
                                            : GfxFsNotSupported;
    }
    // br is written on every path, 0 when no driver ran, so a caller can compare it with btr
    // whatever the result.
    if (br != nullptr) {
        *br = moved;
    }
    return result;
}

GfxFsResult gfx_fs_write(GfxFsFile* file, const void* buf, uint32_t btw, uint32_t* bw) {
    kivo_check(file != nullptr && (buf != nullptr || btw == 0));
    uint32_t moved = 0;
    GfxFsResult result = GfxFsInvalidParam;
    if (file->drv != nullptr) {
        result = file->drv->write != nullptr ? file->drv->write(file->drv, file->handle, buf, btw, &moved)
                                             : GfxFsNotSupported;
    }
    if (bw != nullptr) {
        *bw = moved;
    }
    return result;
}

GfxFsResult gfx_fs_seek(GfxFsFile* file, uint32_t pos, GfxFsWhence whence) {
    kivo_check(file != nullptr);
    kivo_check(whence <= GfxFsSeekEnd);
    if (file->drv == nullptr) {
        return GfxFsInvalidParam;
    }
    if (file->drv->seek == nullptr) {
        return GfxFsNotSupported;
    }
    return file->drv->seek(file->drv, file->handle, pos, whence);
}

GfxFsResult gfx_fs_tell(GfxFsFile* file, uint32_t* pos) {
    kivo_check(file != nullptr && pos != nullptr);
    *pos = 0;
    if (file->drv == nullptr) {
        return GfxFsInvalidParam;
    }
    if (file->drv->tell == nullptr) {
        return GfxFsNotSupported;
    }
    return file->drv->tell(file->drv, file->handle, pos);
}

GfxFsResult gfx_fs_size(GfxFsFile* file, uint32_t* size) {
    kivo_check(size != nullptr);
    *size = 0;
    // The size is found by seeking to the end and telling, then the old position is restored, so
    // the driver needs both tell and seek.
    uint32_t position = 0;
    GfxFsResult result = gfx_fs_tell(file, &position);
    if (result != GfxFsOk) {
        return result;
    }
    result = gfx_fs_seek(file, 0, GfxFsSeekEnd);
    if (result == GfxFsOk) {
        result = gfx_fs_tell(file, size);
    }
    const GfxFsResult back = gfx_fs_seek(file, position, GfxFsSeekSet);
    // An error from measuring wins over one from restoring the position; if the seek to the end
    // fails, *size stays 0.
    return result != GfxFsOk ? result : back;
}

GfxFsResult gfx_fs_dir_open(GfxFsDir* dir, const char* path) {
    kivo_check(dir != nullptr);
    dir->drv = nullptr;
    dir->handle = nullptr;
    const char* driver_path = nullptr;
    GfxFsDriver* drv = resolve(path, &driver_path);
    if (drv == nullptr) {
        return GfxFsNotFound;
    }
    if (drv->dir_open == nullptr) {
        return GfxFsNotSupported;
    }
    void* handle = drv->dir_open(drv, driver_path);
    if (handle == nullptr) {
        return GfxFsNotFound;
    }
    dir->drv = drv;
    dir->handle = handle;
    return GfxFsOk;
}

GfxFsResult gfx_fs_dir_read(GfxFsDir* dir, char* name, uint32_t name_len) {
    kivo_check(dir != nullptr && name != nullptr && name_len > 0);
    // name is emptied first so it holds an empty string on every path where the driver does not
    // fill it.
    name[0] = '\0';
    if (dir->drv == nullptr) {
        return GfxFsInvalidParam;
    }
    if (dir->drv->dir_read == nullptr) {
        return GfxFsNotSupported;
    }
    return dir->drv->dir_read(dir->drv, dir->handle, name, name_len);
}

GfxFsResult gfx_fs_dir_close(GfxFsDir* dir) {
    kivo_check(dir != nullptr);
    if (dir->drv == nullptr) {
        return GfxFsInvalidParam;
    }
    GfxFsResult result = GfxFsNotSupported;
    if (dir->drv->dir_close != nullptr) {
        result = dir->drv->dir_close(dir->drv, dir->handle);
    }
    dir->drv = nullptr;
    dir->handle = nullptr;
    return result;
}

// SPDX-License-Identifier: Apache-2.0
#include "lvgl_addons/storage_driver.h"

#include "graphics/fs.h"
#include "storage.h"

#include "core/check.h"
#include "core/record.h"

#include <stdint.h>

namespace {

constexpr char kDriveLetter = 'C';

Storage* storage_of(GfxFsDriver* drv) {
    return static_cast<Storage*>(drv->user_data);
}

GfxFsResult result_of(bool ok) {
    return ok ? GfxFsOk : GfxFsHwError;
}

void* driver_open(GfxFsDriver* drv, const char* path, GfxFsMode mode) {
    File* file = storage_file_alloc(storage_of(drv));
    const FS_AccessMode access = mode == GfxFsModeRead ? FSAM_READ : FSAM_READ_WRITE;
    if (!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

GfxFsResult driver_close(GfxFsDriver*, void* handle) {
    File* file = static_cast<File*>(handle);
    const bool ok = storage_file_close(file);
    storage_file_free(file);
    return result_of(ok);
}

// A read or write reports the storage error of the call (a short read at the end of a file is none); the
// byte count goes back either way.
GfxFsResult driver_read(GfxFsDriver*, void* handle, void* buf, uint32_t btr, uint32_t* br) {
    File* file = static_cast<File*>(handle);
    *br = static_cast<uint32_t>(storage_file_read(file, buf, btr));
    return result_of(storage_file_get_error(file) == FSE_OK);
}

GfxFsResult driver_write(GfxFsDriver*, void* handle, const void* buf, uint32_t btw, uint32_t* bw) {
    File* file = static_cast<File*>(handle);
    *bw = static_cast<uint32_t>(storage_file_write(file, buf, btw));
    return result_of(storage_file_get_error(file) == FSE_OK);
}

GfxFsResult driver_seek(GfxFsDriver*, void* handle, uint32_t pos, GfxFsWhence whence) {
    File* file = static_cast<File*>(handle);
    uint64_t target = pos;
    if (whence == GfxFsSeekCur) {
        target = storage_file_tell(file) + pos;
    } else if (whence == GfxFsSeekEnd) {
        const uint64_t size = storage_file_size(file);
        target = pos > size ? 0 : size - pos;
    }
    // The storage seek takes a 32-bit position: a larger one cannot be reached.
    if (target > UINT32_MAX) {
        return GfxFsHwError;
    }
    return result_of(storage_file_seek(file, static_cast<uint32_t>(target), true));
}

GfxFsResult driver_tell(GfxFsDriver*, void* handle, uint32_t* pos) {
    const uint64_t position = storage_file_tell(static_cast<File*>(handle));
    if (position > UINT32_MAX) {
        return GfxFsHwError;
    }
    *pos = static_cast<uint32_t>(position);
    return GfxFsOk;
}

void* driver_dir_open(GfxFsDriver* drv, const char* path) {
    File* dir = storage_file_alloc(storage_of(drv));
    if (!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

GfxFsResult driver_dir_read(GfxFsDriver*, void* handle, char* name, uint32_t name_len) {
    const uint16_t length = name_len > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(name_len);
    const bool ok = storage_dir_read(static_cast<File*>(handle), nullptr, name, length);
    if (!ok) {
        name[0] = '\0';
    }
    return result_of(ok);
}

GfxFsResult driver_dir_close(GfxFsDriver*, void* handle) {
    File* dir = static_cast<File*>(handle);
    const bool ok = storage_dir_close(dir);
    storage_file_free(dir);
    return result_of(ok);
}

GfxFsDriver g_driver = {
    .letter = kDriveLetter,
    .user_data = nullptr,
    .open = driver_open,
    .close = driver_close,
    .read = driver_read,
    .write = driver_write,
    .seek = driver_seek,
    .tell = driver_tell,
    .dir_open = driver_dir_open,
    .dir_read = driver_dir_read,
    .dir_close = driver_dir_close,
};

} // namespace

void lv_storage_driver_init(void) {
    // No check for an earlier registration: each device run in the tests starts a fresh system whose GUI
    // registers the driver again, and the record of the run before is gone with that run.
    g_driver.user_data = kivo_record_open(RECORD_STORAGE);
    gfx_fs_driver_register(&g_driver);
}

void lv_storage_driver_deinit(void) {
    kivo_check(g_driver.user_data != nullptr);
    gfx_fs_driver_unregister(kDriveLetter);
    g_driver.user_data = nullptr;
    kivo_record_close(RECORD_STORAGE);
}

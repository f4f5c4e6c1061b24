// SPDX-License-Identifier: Apache-2.0
#pragma once

// The graphics library's file system: a small table of drivers, one per drive letter. A path names its
// drive as "X:/..." (the driver sees "/..."); a path without a letter that starts with "/" goes to the
// drive 'C', unchanged. Images given by path are read through here.
//
// Drivers are registered at start-up; the gfx_fs_* calls may then be used from any thread that may call
// the driver behind them (which does its own locking).

#include <stdint.h>

enum GfxFsResult : uint8_t {
    GfxFsOk = 0,
    GfxFsHwError,      // the driver or the medium failed
    GfxFsNotFound,     // no such file, or no driver for the drive
    GfxFsInvalidParam, // a malformed path or an operation on a closed handle
    GfxFsNotSupported, // the driver lacks the operation
};

enum GfxFsMode : uint8_t {
    GfxFsModeRead = 1,
    GfxFsModeReadWrite = 3,
};

enum GfxFsWhence : uint8_t {
    GfxFsSeekSet = 0, // from the start
    GfxFsSeekCur = 1, // from the current position
    GfxFsSeekEnd = 2, // pos bytes before the end (clamped to the start)
};

// A driver: callbacks get the driver (for its user_data) and the driver's own handle. A callback left null
// makes the operation answer GfxFsNotSupported.
struct GfxFsDriver {
    char letter; // 'A' .. 'Z'
    void* user_data;
    // The driver's file handle, or null when the file cannot be opened.
    void* (*open)(GfxFsDriver* drv, const char* path, GfxFsMode mode);
    GfxFsResult (*close)(GfxFsDriver* drv, void* file);
    GfxFsResult (*read)(GfxFsDriver* drv, void* file, void* buf, uint32_t btr, uint32_t* br);
    GfxFsResult (*write)(GfxFsDriver* drv, void* file, const void* buf, uint32_t btw, uint32_t* bw);
    GfxFsResult (*seek)(GfxFsDriver* drv, void* file, uint32_t pos, GfxFsWhence whence);
    GfxFsResult (*tell)(GfxFsDriver* drv, void* file, uint32_t* pos);
    // The driver's directory handle, or null.
    void* (*dir_open)(GfxFsDriver* drv, const char* path);
    // The next entry's name into name (at most name_len bytes with the terminator); an empty name after the
    // last, with GfxFsOk or, from a driver that reports the end as a failure, with its error.
    GfxFsResult (*dir_read)(GfxFsDriver* drv, void* dir, char* name, uint32_t name_len);
    GfxFsResult (*dir_close)(GfxFsDriver* drv, void* dir);
};

// Registers a driver under its letter, replacing any driver registered there before. The driver must stay
// valid while registered. A letter outside 'A' .. 'Z' is fatal.
void gfx_fs_driver_register(GfxFsDriver* drv);
// Removes the driver of a letter; nothing happens when none is registered.
void gfx_fs_driver_unregister(char letter);
// The driver of a letter, or null.
GfxFsDriver* gfx_fs_get_driver(char letter);

// An open file or directory: the driver and its handle. Zero-initialised means closed.
struct GfxFsFile {
    GfxFsDriver* drv;
    void* handle;
};
struct GfxFsDir {
    GfxFsDriver* drv;
    void* handle;
};

// Opens a file; GfxFsNotFound when no driver serves the path's drive or the driver cannot open it.
GfxFsResult gfx_fs_open(GfxFsFile* file, const char* path, GfxFsMode mode);
// Closes the file; the handle is closed afterwards whatever the result.
GfxFsResult gfx_fs_close(GfxFsFile* file);
// br / bw may be null; they receive the bytes moved.
GfxFsResult gfx_fs_read(GfxFsFile* file, void* buf, uint32_t btr, uint32_t* br);
GfxFsResult gfx_fs_write(GfxFsFile* file, const void* buf, uint32_t btw, uint32_t* bw);
GfxFsResult gfx_fs_seek(GfxFsFile* file, uint32_t pos, GfxFsWhence whence);
GfxFsResult gfx_fs_tell(GfxFsFile* file, uint32_t* pos);
// The file's size (seek to the end, tell, seek back); the position is kept.
GfxFsResult gfx_fs_size(GfxFsFile* file, uint32_t* size);

GfxFsResult gfx_fs_dir_open(GfxFsDir* dir, const char* path);
// The next entry's name; an empty name after the last (the storage driver then answers GfxFsHwError).
GfxFsResult gfx_fs_dir_read(GfxFsDir* dir, char* name, uint32_t name_len);
GfxFsResult gfx_fs_dir_close(GfxFsDir* dir);

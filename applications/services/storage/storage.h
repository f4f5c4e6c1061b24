// SPDX-License-Identifier: Apache-2.0
#pragma once

// The storage service's client interface. Every call except the handle accessors and the error texts sends
// one message to the thread "StorageSrv" and blocks until the service has carried it out, so none of them
// may be called from an interrupt. Paths are absolute service paths: "/ext/...", "/bkp/...", or the
// per-application aliases "/data/..." and "/assets/..." that the service resolves for the calling thread.
//
// Misuse (a null storage, handle or path) is fatal.

#include "filesystem_api_defines.h"
#include "storage_sd_api.h"

#include "core/kivo_string.h"
#include "core/pubsub.h"

#include <stddef.h>
#include <stdint.h>

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

#define EXT_PATH(path) STORAGE_EXT_PATH_PREFIX "/" path
#define BKP_PATH(path) STORAGE_BKP_PATH_PREFIX "/" path
#define APP_DATA_PATH(path) STORAGE_APP_DATA_PATH_PREFIX "/" path
#define APP_ASSETS_PATH(path) STORAGE_APP_ASSETS_PATH_PREFIX "/" path

enum StorageEventType : uint8_t {
    // Reserved for card events; never published.
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    // Published after every file close and every directory close that found its handle.
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
};

struct StorageEvent {
    StorageEventType type;
};

// ---- Handles ------------------------------------------------------------------------------------------

// A new closed handle owned by the caller.
File* storage_file_alloc(Storage* storage);
// Closes the handle first if it is open (as a directory or a file according to its type), then frees it.
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_file_get_error_desc(File* file);

// ---- Files --------------------------------------------------------------------------------------------

// Opens a file. While the path is open through another handle the call waits until it is free.
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
// As storage_file_open, but a path that is open through another handle fails at once with FSE_ALREADY_OPEN
// (for threads that must never wait on another's handle: servers, the renderer). The handle stays in need
// of storage_file_close like any failed open.
bool storage_file_try_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
// Afterwards the handle is closed whatever the result.
bool storage_file_close(File* file);
// Sent in chunks of at most 65535 bytes; stops at an error or a short chunk. Returns the bytes moved.
size_t storage_file_read(File* file, void* buff, size_t bytes_to_read);
size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write);
// from_start false: relative to the current position.
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
// Cuts the file at the current position.
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
// The position equals the size.
bool storage_file_eof(File* file);

// ---- Directories --------------------------------------------------------------------------------------

// Opens a directory; waits like storage_file_open while the path is open elsewhere.
bool storage_dir_open(File* file, const char* path);
// As storage_dir_open, failing at once with FSE_ALREADY_OPEN while the path is open elsewhere.
bool storage_dir_try_open(File* file, const char* path);
bool storage_dir_close(File* file);
// The next entry: info and name may be null; the name is cut to fit name_length with its terminator.
// False with FSE_NOT_EXIST after the last entry.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);

// ---- Paths --------------------------------------------------------------------------------------------

// The last-change time stamp (real-time clock seconds) of the path's volume.
FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp);
// FSE_OK if the path exists; fileinfo may be null.
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
// A file or an empty directory.
FS_Error storage_common_remove(Storage* storage, const char* path);
// One directory level.
FS_Error storage_common_mkdir(Storage* storage, const char* path);
// Sizes in bytes of the path's volume (either may be null) and its read-only flag (required).
FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space,
                                uint64_t* free_space, bool* read_only);
// The two paths name the same object (same volume, mounted, and the volume says so).
bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2);
// path2 lies inside path1, or is path1.
bool storage_common_is_subdir(Storage* storage, const char* parent, const char* child);
// Rewrites an alias path into its volume path for the calling thread, creating the caller's /data
// directory when the path uses that alias.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, KivoString* path);

bool storage_common_exists(Storage* storage, const char* path);
bool storage_file_exists(Storage* storage, const char* path);
bool storage_dir_exists(Storage* storage, const char* path);
// True also when the path did not exist.
bool storage_simply_remove(Storage* storage, const char* path);
// True also when the directory already existed.
bool storage_simply_mkdir(Storage* storage, const char* path);
// Removes a file or a whole tree; true also when the path did not exist.
bool storage_simply_remove_recursive(Storage* storage, const char* path);
// As storage_simply_remove_recursive, but never waits: a directory of the tree that is open elsewhere fails
// at once with FSE_ALREADY_OPEN, as does an open file (for threads that must never wait on another's
// handle). FSE_OK when the whole tree is gone (or never existed); otherwise the first failure, with what was
// removed before it gone.
FS_Error storage_common_try_remove_recursive(Storage* storage, const char* path);
// Copies a file (the target must not exist) or a directory tree.
FS_Error storage_common_copy(Storage* storage, const char* old_path, const char* new_path);
// Moves by copying and removing.
FS_Error storage_common_rename(Storage* storage, const char* old_path, const char* new_path);
// The first free name of the form name, name1, name2... (without directory and extension) such that
// dirname/name<N>ext does not exist. The number is kept only if max_len is greater than the name's length.
void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, KivoString* nextfilename, uint8_t max_len);

const char* storage_error_get_desc(FS_Error error_id);

// ---- Card and volumes ---------------------------------------------------------------------------------

// Formats one volume ("/bkp" or "/ext"); works on a volume that is not mounted.
FS_Error storage_sd_format(Storage* storage, const char* path);
// A new partition table and both volumes formatted; path must be "/". The volumes are not remounted.
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path);
FS_Error storage_sd_mount(Storage* storage, const char* path);
FS_Error storage_sd_unmount(Storage* storage, const char* path);
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
// FSE_OK when the volume is mounted, FSE_NOT_READY when it is not.
FS_Error storage_sd_status(Storage* storage, const char* path);
// Locks or unlocks writing to /bkp.
void storage_backup_set_readonly(Storage* storage, bool read_only);
// The hub of StorageEvent.
KivoPubSub* storage_get_pubsub(Storage* storage);

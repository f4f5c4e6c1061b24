// SPDX-License-Identifier: Apache-2.0
// The client side of the storage service: each call packs its arguments, queues one message and waits for
// the service to release it. Copy, rename and the other compound operations are built from those calls.

#include "storage_i.h"

#include "dir_walk.h"
#include "file_stream.h"
#include "stream.h"

#include "core/check.h"
#include "core/event_flag.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/thread.h"

#include <string.h>

namespace {

// Bit set by storage_file_close_callback and awaited by storage_open_with_wait.
constexpr uint32_t kFileCloseFlag = 1U << 0;
// Size of the heap buffer for entry names in the recursive remove; storage_dir_read receives it as
// the name limit.
constexpr size_t kRemoveNameLength = 256;

// Every request is synchronous: message, arguments and return slot all live in the caller's frame.
// The caller therefore blocks on the lock until the service side releases it; returning earlier
// would leave the service writing into a dead frame. The queue put waits forever, and any status
// other than KivoStatusOk fails the check.
void storage_send(Storage* storage, StorageCommand command, SAData* data, SAReturn* ret) {
    kivo_check(storage);
    StorageMessage message = {
        .lock = kivo_api_lock_alloc_locked(),
        .command = command,
        .data = data,
        .return_data = ret,
    };
    kivo_check(kivo_message_queue_put(storage->message_queue, &message, KivoWaitForever) == KivoStatusOk);
    kivo_api_lock_wait_unlock_and_free(message.lock);
}

// Shared form for commands whose only argument is a path; the service's answer comes back in
// ret.error_value.
FS_Error storage_send_path(Storage* storage, StorageCommand command, const char* path) {
    kivo_check(path);
    SAData data = {};
    data.path = {.path = path, .thread_id = kivo_thread_get_current_id()};
    SAReturn ret = {};
    storage_send(storage, command, &data, &ret);
    return ret.error_value;
}

// Every file and directory close is published, so a waiting opener tries again after each one.
void storage_file_close_callback(const void* message, void* context) {
    // Any file or directory close sets the bit, not just a close of the awaited path, so the
    // waiter simply sends its open again.
    const StorageEvent* event = static_cast<const StorageEvent*>(message);
    if (event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        kivo_event_flag_set(static_cast<KivoEventFlag*>(context), kFileCloseFlag);
    }
}

// The handle is marked as an open file before the request is sent. The service reports success in
// ret.bool_value and leaves its error in file->error_id, which storage_open_with_wait reads.
bool storage_file_open_internal(File* file, const char* path, FS_AccessMode access_mode,
                                FS_OpenMode open_mode) {
    SAData data = {};
    data.fopen = {
        .file = file,
        .path = path,
        .access_mode = access_mode,
        .open_mode = open_mode,
        .thread_id = kivo_thread_get_current_id(),
    };
    file->type = FileTypeOpenFile;
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandFileOpen, &data, &ret);
    return ret.bool_value;
}

// Same pattern as the file open, marking the handle as an open directory.
bool storage_dir_open_internal(File* file, const char* path) {
    SAData data = {};
    data.dopen = {.file = file, .path = path, .thread_id = kivo_thread_get_current_id()};
    file->type = FileTypeOpenDir;
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandDirOpen, &data, &ret);
    return ret.bool_value;
}

// Sends an open again after every close while the path is open elsewhere.
template <typename Open>
bool storage_open_with_wait(File* file, Open open) {
    // The subscription is made before the first attempt, and the flag keeps its bit until waited
    // on. A close that lands between a failed attempt and the wait is therefore not lost.
    KivoEventFlag* flag = kivo_event_flag_alloc();
    KivoPubSubSubscription* subscription =
        kivo_pubsub_subscribe(storage_get_pubsub(file->storage), storage_file_close_callback, flag);
    bool result;
    for (;;) {
        result = open();
        // Success, or any error other than FSE_ALREADY_OPEN, ends the loop; only a busy path makes
        // it wait, with no timeout.
        if (result || file->error_id != FSE_ALREADY_OPEN) {
            break;
        }
        (void)kivo_event_flag_wait(flag, kFileCloseFlag, KivoFlagWaitAny, KivoWaitForever);
    }
    // Unsubscribed before the flag is freed, since the callback writes into the flag.
    kivo_pubsub_unsubscribe(storage_get_pubsub(file->storage), subscription);
    kivo_event_flag_free(flag);
    return result;
}

// Helper for commands whose only argument is the handle and whose answer is a bool.
bool storage_file_command_bool(File* file, StorageCommand command) {
    kivo_check(file);
    SAData data = {};
    data.file.file = file;
    SAReturn ret = {};
    storage_send(file->storage, command, &data, &ret);
    return ret.bool_value;
}

// Same helper for commands that answer with a 64-bit value, such as tell and size.
uint64_t storage_file_command_u64(File* file, StorageCommand command) {
    kivo_check(file);
    SAData data = {};
    data.file.file = file;
    SAReturn ret = {};
    storage_send(file->storage, command, &data, &ret);
    return ret.uint64_value;
}

// One request moves at most count bytes, as count is 16 bits; the return is the number actually
// moved.
uint16_t storage_file_read_chunk(File* file, void* buff, uint16_t count) {
    SAData data = {};
    data.fread = {.file = file, .buff = buff, .bytes_to_read = count};
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandFileRead, &data, &ret);
    return ret.uint16_value;
}

uint16_t storage_file_write_chunk(File* file, const void* buff, uint16_t count) {
    SAData data = {};
    data.fwrite = {.file = file, .buff = buff, .bytes_to_write = count};
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandFileWrite, &data, &ret);
    return ret.uint16_value;
}

// check_subdir selects between an equality test and a containment test; both are decided by the
// service.
bool storage_equivalent_path(Storage* storage, const char* path1, const char* path2, bool check_subdir) {
    kivo_check(path1 && path2);
    SAData data = {};
    data.cequivpath = {
        .path1 = path1,
        .path2 = path2,
        .check_subdir = check_subdir,
        .thread_id = kivo_thread_get_current_id(),
    };
    SAReturn ret = {};
    storage_send(storage, StorageCommandCommonEquivalentPath, &data, &ret);
    return ret.bool_value;
}

// The source must already exist, and the target is opened with FSOM_CREATE_NEW, so an existing
// target makes the copy fail. The result of stream_copy_full is ignored: errors are read from the
// streams, and a source error takes precedence over a target error. Both streams are freed on
// every path.
FS_Error storage_copy_file(Storage* storage, const char* old_path, const char* new_path) {
    Stream* stream_from = file_stream_alloc(storage);
    Stream* stream_to = file_stream_alloc(storage);
    FS_Error error = FSE_OK;
    if (!file_stream_open(stream_from, old_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        error = file_stream_get_error(stream_from);
    } else if (!file_stream_open(stream_to, new_path, FSAM_WRITE, FSOM_CREATE_NEW)) {
        error = file_stream_get_error(stream_to);
    } else {
        (void)stream_copy_full(stream_from, stream_to);
        error = file_stream_get_error(stream_from);
        if (error == FSE_OK) {
            error = file_stream_get_error(stream_to);
        }
    }
    stream_free(stream_from);
    stream_free(stream_to);
    return error;
}

FS_Error storage_copy_recursive(Storage* storage, const char* old_path, const char* new_path) {
    // new_path must be creatable; an error here, including one for an existing entry, ends the
    // copy before the walk.
    FS_Error error = storage_common_mkdir(storage, new_path);
    if (error != FSE_OK) {
        return error;
    }
    DirWalk* dir_walk = dir_walk_alloc(storage);
    KivoString* path = kivo_string_alloc();
    KivoString* target = kivo_string_alloc();
    FileInfo fileinfo;
    const size_t old_length = strlen(old_path);
    if (!dir_walk_open(dir_walk, old_path)) {
        error = dir_walk_get_error(dir_walk);
    } else {
        for (;;) {
            const DirWalkResult result = dir_walk_read(dir_walk, path, &fileinfo);
            // DirWalkLast leaves error at the FSE_OK from the mkdir above, so a full walk returns
            // FSE_OK.
            if (result == DirWalkLast) {
                break;
            }
            if (result == DirWalkError) {
                error = dir_walk_get_error(dir_walk);
                break;
            }
            kivo_string_set_str(target, new_path);
            // Swaps the old_path prefix for new_path by skipping old_length characters. For
            // example, with old "/ext/a" and new "/ext/b", the walked "/ext/a/x/y.txt" becomes
            // "/ext/b" + "/x/y.txt".
            kivo_string_cat_str(target, kivo_string_get_cstr(path) + old_length);
            error = file_info_is_dir(&fileinfo) ? storage_common_mkdir(storage, kivo_string_get_cstr(target))
                                                : storage_copy_file(storage, kivo_string_get_cstr(path),
                                                                    kivo_string_get_cstr(target));
            // The first failed mkdir or file copy stops the walk, leaving the entries copied so
            // far in place.
            if (error != FSE_OK) {
                break;
            }
        }
    }
    dir_walk_close(dir_walk);
    dir_walk_free(dir_walk);
    kivo_string_free(target);
    kivo_string_free(path);
    return error;
}

} // namespace

// ---- Handles ------------------------------------------------------------------------------------------

File* storage_file_alloc(Storage* storage) {
    kivo_check(storage);
    // Only type and storage are set here; file_id and error_id are filled in by the service on
    // open.
    File* file = static_cast<File*>(kivo_malloc(sizeof(File)));
    file->type = FileTypeClosed;
    file->storage = storage;
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "File/Dir %p alloc", static_cast<void*>(file));
    return file;
}

void storage_file_free(File* file) {
    kivo_check(file);
    // An open handle is closed with the command matching its type before the memory is released.
    if (storage_file_is_open(file)) {
        if (storage_file_is_dir(file)) {
            (void)storage_dir_close(file);
        } else {
            (void)storage_file_close(file);
        }
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "File/Dir %p free", static_cast<void*>(file));
    kivo_free(file);
}

bool storage_file_is_open(File* file) {
    kivo_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    kivo_check(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    kivo_check(file);
    return file->error_id;
}

const char* storage_file_get_error_desc(File* file) {
    kivo_check(file);
    return filesystem_api_error_get_desc(file->error_id);
}

const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

// ---- Files --------------------------------------------------------------------------------------------

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    kivo_check(file && path);
    // The lambda captures by reference and is called once per attempt, so a path that is busy is
    // retried after each close.
    const bool result = storage_open_with_wait(
        file, [&] { return storage_file_open_internal(file, path, access_mode, open_mode); });
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "File %p - %p open (%s)",
                          static_cast<void*>(file),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(file->file_id)), path);
    return result;
}

bool storage_file_close(File* file) {
    kivo_check(file);
    // type is set to closed whatever the result, so a later storage_file_free does not send a
    // second close.
    const bool result = storage_file_command_bool(file, StorageCommandFileClose);
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "File %p - %p closed", static_cast<void*>(file),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(file->file_id)));
    file->type = FileTypeClosed;
    return result;
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    kivo_check(file);
    // A null buffer is accepted only for zero bytes; the loop then never runs and 0 is returned.
    kivo_check(buff || bytes_to_read == 0);
    uint8_t* out = static_cast<uint8_t*>(buff);
    size_t total = 0;
    // Splits the request into chunks of at most kStorageMaxChunk to fit the 16-bit count of one
    // request. For example, two full chunks plus 10 bytes makes three requests, the last asking
    // for 10.
    while (total < bytes_to_read) {
        const size_t remaining = bytes_to_read - total;
        const uint16_t chunk =
            remaining > kStorageMaxChunk ? kStorageMaxChunk : static_cast<uint16_t>(remaining);
        const uint16_t done = storage_file_read_chunk(file, out + total, chunk);
        total += done;
        // done is added before the test, so a short or failed chunk still counts its bytes. A
        // short chunk ends the loop without an error.
        if (file->error_id != FSE_OK || done < chunk) {
            break;
        }
    }
    return total;
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    kivo_check(file);
    kivo_check(buff || bytes_to_write == 0);
    const uint8_t* in = static_cast<const uint8_t*>(buff);
    size_t total = 0;
    // Same chunking as storage_file_read, with a short write also ending the loop.
    while (total < bytes_to_write) {
        const size_t remaining = bytes_to_write - total;
        const uint16_t chunk =
            remaining > kStorageMaxChunk ? kStorageMaxChunk : static_cast<uint16_t>(remaining);
        const uint16_t done = storage_file_write_chunk(file, in + total, chunk);
        total += done;
        if (file->error_id != FSE_OK || done < chunk) {
            break;
        }
    }
    return total;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    kivo_check(file);
    SAData data = {};
    data.fseek = {.file = file, .offset = offset, .from_start = from_start};
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandFileSeek, &data, &ret);
    return ret.bool_value;
}

uint64_t storage_file_tell(File* file) {
    return storage_file_command_u64(file, StorageCommandFileTell);
}

bool storage_file_truncate(File* file) {
    return storage_file_command_bool(file, StorageCommandFileTruncate);
}

uint64_t storage_file_size(File* file) {
    return storage_file_command_u64(file, StorageCommandFileSize);
}

bool storage_file_sync(File* file) {
    return storage_file_command_bool(file, StorageCommandFileSync);
}

bool storage_file_eof(File* file) {
    return storage_file_command_bool(file, StorageCommandFileEof);
}

// A single attempt: FSE_ALREADY_OPEN is left in the handle for the caller instead of waiting for a
// close.
bool storage_file_try_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    kivo_check(file && path);
    return storage_file_open_internal(file, path, access_mode, open_mode);
}

// ---- Directories --------------------------------------------------------------------------------------

bool storage_dir_try_open(File* file, const char* path) {
    kivo_check(file && path);
    return storage_dir_open_internal(file, path);
}

bool storage_dir_open(File* file, const char* path) {
    kivo_check(file && path);
    const bool result = storage_open_with_wait(file, [&] { return storage_dir_open_internal(file, path); });
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "Dir %p - %p open (%s)",
                          static_cast<void*>(file),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(file->file_id)), path);
    return result;
}

bool storage_dir_close(File* file) {
    kivo_check(file);
    // As with files, the handle is marked closed whatever the service answers.
    const bool result = storage_file_command_bool(file, StorageCommandDirClose);
    kivo_log_print_format(KivoLogLevelTrace, TAG_STORAGE_API, "Dir %p - %p closed", static_cast<void*>(file),
                          reinterpret_cast<void*>(static_cast<uintptr_t>(file->file_id)));
    file->type = FileTypeClosed;
    return result;
}

// name receives at most name_length bytes. A false return ends the read loops in this file.
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    kivo_check(file);
    SAData data = {};
    data.dread = {.file = file, .fileinfo = fileinfo, .name = name, .name_length = name_length};
    SAReturn ret = {};
    storage_send(file->storage, StorageCommandDirRead, &data, &ret);
    return ret.bool_value;
}

bool storage_dir_rewind(File* file) {
    return storage_file_command_bool(file, StorageCommandDirRewind);
}

// ---- Paths --------------------------------------------------------------------------------------------

FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    kivo_check(path && timestamp);
    SAData data = {};
    data.ctimestamp = {.path = path, .timestamp = timestamp, .thread_id = kivo_thread_get_current_id()};
    SAReturn ret = {};
    storage_send(storage, StorageCommandCommonTimestamp, &data, &ret);
    return ret.error_value;
}

// fileinfo may be null, as storage_common_exists passes it.
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    kivo_check(path);
    SAData data = {};
    data.cstat = {.path = path, .fileinfo = fileinfo, .thread_id = kivo_thread_get_current_id()};
    SAReturn ret = {};
    storage_send(storage, StorageCommandCommonStat, &data, &ret);
    return ret.error_value;
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonMkDir, path);
}

FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space,
                                uint64_t* free_space, bool* read_only) {
    // Only fs_path and read_only are checked here.
    kivo_check(fs_path && read_only);
    SAData data = {};
    data.cfsinfo = {
        .fs_path = fs_path,
        .total_space = total_space,
        .free_space = free_space,
        .read_only = read_only,
        .thread_id = kivo_thread_get_current_id(),
    };
    SAReturn ret = {};
    storage_send(storage, StorageCommandCommonFSInfo, &data, &ret);
    return ret.error_value;
}

bool storage_common_equivalent_path(Storage* storage, const char* path1, const char* path2) {
    return storage_equivalent_path(storage, path1, path2, false);
}

bool storage_common_is_subdir(Storage* storage, const char* parent, const char* child) {
    return storage_equivalent_path(storage, parent, child, true);
}

// The service rewrites path in place; no status comes back.
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, KivoString* path) {
    kivo_check(path);
    SAData data = {};
    data.cresolvepath = {.path = path, .thread_id = kivo_thread_get_current_id()};
    SAReturn ret = {};
    storage_send(storage, StorageCommandCommonResolvePath, &data, &ret);
}

bool storage_common_exists(Storage* storage, const char* path) {
    // Any stat error counts as absent, not only FSE_NOT_EXIST.
    return storage_common_stat(storage, path, nullptr) == FSE_OK;
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo fileinfo;
    // A directory at path gives false.
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && !file_info_is_dir(&fileinfo);
}

bool storage_dir_exists(Storage* storage, const char* path) {
    FileInfo fileinfo;
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && file_info_is_dir(&fileinfo);
}

bool storage_simply_remove(Storage* storage, const char* path) {
    const FS_Error error = storage_common_remove(storage, path);
    // A path that is already gone counts as removed, so repeating the call still succeeds.
    return error == FSE_OK || error == FSE_NOT_EXIST;
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    const FS_Error error = storage_common_mkdir(storage, path);
    // An existing entry of any kind counts as success; it is not checked to be a directory.
    return error == FSE_OK || error == FSE_EXIST;
}

namespace {

// Chooses between an open that waits for busy directories and a single try.
enum class RemoveWait : uint8_t { WaitForDirectories, Never };

// The walk of the recursive remove; the first failure is returned (FSE_OK also for a missing path).
FS_Error storage_remove_tree(Storage* storage, const char* path, RemoveWait wait) {
    const FS_Error first = storage_common_remove(storage, path);
    if (first == FSE_OK || first == FSE_NOT_EXIST) {
        return FSE_OK;
    }

    File* dir = storage_file_alloc(storage);
    KivoString* current = kivo_string_alloc_set_str(path);
    KivoString* child = kivo_string_alloc();
    char* name = static_cast<char*>(kivo_malloc(kRemoveNameLength));
    FileInfo fileinfo;
    // Every break below sets result, so this value is not returned.
    FS_Error result = FSE_INTERNAL;

    for (;;) {
        const char* current_path = kivo_string_get_cstr(current);
        const bool opened = wait == RemoveWait::Never ? storage_dir_try_open(dir, current_path)
                                                      : storage_dir_open(dir, current_path);
        if (!opened) {
            // The open's error is returned, and a close is still sent on the handle.
            result = storage_file_get_error(dir);
            (void)storage_dir_close(dir);
            break;
        }
        bool descended = false;
        FS_Error failed = FSE_OK;
        while (storage_dir_read(dir, &fileinfo, name, kRemoveNameLength)) {
            // child is built before its type is known, so it serves both as a removal target and
            // as the next directory.
            kivo_string_printf(child, "%s/%s", kivo_string_get_cstr(current), name);
            if (file_info_is_dir(&fileinfo)) {
                // Descending stops the read loop. Only one handle is open at a time, because the
                // close below runs before the child is opened.
                kivo_string_set(current, child);
                descended = true;
                break;
            }
            failed = storage_common_remove(storage, kivo_string_get_cstr(child));
            if (failed != FSE_OK) {
                break;
            }
        }
        (void)storage_dir_close(dir);
        // A file that cannot be removed aborts the whole walk with its error.
        if (failed != FSE_OK) {
            result = failed;
            break;
        }
        if (descended) {
            continue;
        }
        // Reaching here means current had no subdirectory and all its files were removed, so it is
        // empty.
        const FS_Error removed = storage_common_remove(storage, kivo_string_get_cstr(current));
        if (removed != FSE_OK) {
            result = removed;
            break;
        }
        // Climbing stops at the starting path, compared as the exact string given by the caller.
        if (kivo_string_equal_str(current, path)) {
            result = FSE_OK;
            break;
        }
        // Cuts current at its last '/', turning "/ext/d/s" into "/ext/d", so the parent is
        // reopened and its remaining entries are read again.
        kivo_string_left(current, kivo_string_search_rchar(current, '/', 0));
    }

    kivo_free(name);
    kivo_string_free(child);
    kivo_string_free(current);
    storage_file_free(dir);
    return result;
}

} // namespace

// Waits for busy directories, and reduces every error to false.
bool storage_simply_remove_recursive(Storage* storage, const char* path) {
    kivo_check(storage && path);
    return storage_remove_tree(storage, path, RemoveWait::WaitForDirectories) == FSE_OK;
}

// A busy directory ends the walk with its open error instead of a wait. The files themselves are
// removed with the plain remove command in both modes.
FS_Error storage_common_try_remove_recursive(Storage* storage, const char* path) {
    kivo_check(storage && path);
    return storage_remove_tree(storage, path, RemoveWait::Never);
}

FS_Error storage_common_copy(Storage* storage, const char* old_path, const char* new_path) {
    kivo_check(storage && old_path && new_path);
    FileInfo fileinfo;
    // The source's type decides between the tree copy and the single-file copy; a failed stat is
    // returned unchanged.
    FS_Error error = storage_common_stat(storage, old_path, &fileinfo);
    if (error != FSE_OK) {
        return error;
    }
    if (file_info_is_dir(&fileinfo)) {
        // A tree copied into itself would walk into its own output.
        if (storage_common_is_subdir(storage, old_path, new_path)) {
            return FSE_INVALID_NAME;
        }
        return storage_copy_recursive(storage, old_path, new_path);
    }
    // The target open would wait for ever for the source to close.
    if (storage_common_equivalent_path(storage, old_path, new_path)) {
        return FSE_EXIST;
    }
    return storage_copy_file(storage, old_path, new_path);
}

// Rename is a copy followed by a recursive remove of the source. A source that cannot be stat'ed
// gives FSE_INVALID_NAME whatever the cause.
FS_Error storage_common_rename(Storage* storage, const char* old_path, const char* new_path) {
    kivo_check(storage && old_path && new_path);
    FileInfo fileinfo;
    if (storage_common_stat(storage, old_path, &fileinfo) != FSE_OK) {
        return FSE_INVALID_NAME;
    }
    if (file_info_is_dir(&fileinfo)) {
        // A directory may not replace an existing file, nor move into its own subtree.
        if (storage_file_exists(storage, new_path) || storage_common_is_subdir(storage, old_path, new_path)) {
            return FSE_INVALID_NAME;
        }
    } else if (storage_common_equivalent_path(storage, old_path, new_path)) {
        // A file renamed onto its own path is a no-op that reports success.
        return FSE_OK;
    }
    // An existing file at the target is removed so the copy's create-new open can succeed. An
    // existing directory there is left, so the copy's mkdir reports it.
    if (storage_file_exists(storage, new_path)) {
        (void)storage_common_remove(storage, new_path);
    }
    const FS_Error error = storage_common_copy(storage, old_path, new_path);
    if (error != FSE_OK) {
        return error;
    }
    // If the copy succeeded but the source cannot be fully removed, both remain and FSE_INTERNAL
    // is returned.
    return storage_simply_remove_recursive(storage, old_path) ? FSE_OK : FSE_INTERNAL;
}

void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, KivoString* nextfilename, uint8_t max_len) {
    kivo_check(storage && dirname && filename && fileextension && nextfilename);
    // Probes dir/filename+ext, then dir/filename1+ext, dir/filename2+ext and so on until stat
    // fails. For example, if log.txt and log1.txt exist, num ends at 2 and the result is "log2".
    // Only the bare name goes into nextfilename, without directory or extension.
    KivoString* path = kivo_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint32_t num = 0;
    while (storage_common_stat(storage, kivo_string_get_cstr(path), nullptr) == FSE_OK) {
        ++num;
        kivo_string_printf(path, "%s/%s%lu%s", dirname, filename, static_cast<unsigned long>(num),
                           fileextension);
    }
    // The number is appended only when max_len is larger than the length of filename. Otherwise
    // the plain filename is written even if that file exists.
    if (num > 0 && max_len > strlen(filename)) {
        kivo_string_printf(nextfilename, "%s%lu", filename, static_cast<unsigned long>(num));
    } else {
        kivo_string_printf(nextfilename, "%s", filename);
    }
    kivo_string_free(path);
}

// ---- Card and volumes ---------------------------------------------------------------------------------

FS_Error storage_sd_format(Storage* storage, const char* path) {
    // The card commands below only forward the path; their work happens on the service side.
    return storage_send_path(storage, StorageCommandSDFormat, path);
}

// Forwards StorageCommandSDMakePartitions, the request the service handles by partitioning and
// formatting.
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMakePartitions, path);
}

FS_Error storage_sd_mount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMount, path);
}

FS_Error storage_sd_unmount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDUnmount, path);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    kivo_check(path && info);
    SAData data = {};
    data.sdinfo = {.fs_path = path, .info = info, .thread_id = kivo_thread_get_current_id()};
    SAReturn ret = {};
    storage_send(storage, StorageCommandSDInfo, &data, &ret);
    return ret.error_value;
}

FS_Error storage_sd_status(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDStatus, path);
}

// The request carries no path and returns no status to the caller.
void storage_backup_set_readonly(Storage* storage, bool read_only) {
    SAData data = {};
    data.readonly.read_only = read_only;
    SAReturn ret = {};
    storage_send(storage, StorageCommandBackupReadOnly, &data, &ret);
}

KivoPubSub* storage_get_pubsub(Storage* storage) {
    kivo_check(storage);
    return storage->pubsub;
}

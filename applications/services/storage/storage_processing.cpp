// SPDX-License-Identifier: Apache-2.0
// Carrying out one message in the storage thread: alias resolution, the volume of the path, the open list
// and the checks of each command before the volume's own operation.

#include "storage_i.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/thread.h"

#include <kivo_hal_rtc.h>

#include <string.h>

namespace {

// The folders that the /data and /assets aliases expand to. Skipping the first 4 characters gives
// their path inside the /ext volume, for example "/apps_data".
constexpr const char kAppsDataPath[] = "/ext/apps_data";
constexpr const char kAppsAssetsPath[] = "/ext/apps_assets";

// ---- Paths -------------------------------------------------------------------------------------------

// `path` starts with the alias `alias`, which is followed by "/" or the end of the path.
bool starts_with_alias(const KivoString* path, const char* alias) {
    // With the alias "/data", "/data" and "/data/x" match, while "/database" fails because its
    // next character is neither the end nor '/'.
    const size_t length = strlen(alias);
    if (!kivo_string_start_with_str(path, alias)) {
        return false;
    }
    return kivo_string_size(path) == length || kivo_string_get_char(path, length) == '/';
}

char fold(char c) {
    // Only ASCII letters are folded; other bytes compare exactly.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The next character of a path in its open-list form: letters folded, a run of "/" read as one, no trailing
// "/"; '\0' at the end. Two spellings of one FAT path read the same.
char next_open_key_char(const char*& p) {
    // For example "/ext//Foo/" and "/EXT/foo" both read as "/EXT/FOO". At the end p is not
    // advanced, so further calls keep returning '\0'.
    if (*p == '/') {
        while (*p == '/') {
            ++p;
        }
        return *p == '\0' ? '\0' : '/';
    }
    return *p == '\0' ? '\0' : fold(*p++);
}

bool same_open_path(const char* a, const char* b) {
    for (;;) {
        const char ca = next_open_key_char(a);
        // Once the two characters are equal, seeing '\0' means both paths ended together; a path
        // that is a prefix of the other fails at the first mismatch.
        if (ca != next_open_key_char(b)) {
            return false;
        }
        if (ca == '\0') {
            return true;
        }
    }
}

// The bookkeeping entry of a handle on either volume and, through *storage, its volume; null when the
// service does not know the handle.
StorageFile* storage_file_find(Storage* app, File* file, StorageData** storage) {
    for (uint8_t i = 0; i < ST_MAX; ++i) {
        for (StorageFile* entry = app->storage[i].files; entry != nullptr; entry = entry->next) {
            // Both the pointer and file_id have to match, so a File whose id this service never
            // issued is not taken for an open entry.
            if (entry->id == file->file_id && entry->file == file) {
                *storage = &app->storage[i];
                return entry;
            }
        }
    }
    *storage = nullptr;
    return nullptr;
}

bool storage_path_already_open(StorageData* storage, const KivoString* path) {
    for (StorageFile* entry = storage->files; entry != nullptr; entry = entry->next) {
        // The stored and the new paths are both full aliased paths, so the prefix is compared too.
        // A path that is open as a file or as a directory blocks any second open of it, and also
        // its removal.
        if (same_open_path(kivo_string_get_cstr(path), kivo_string_get_cstr(entry->path))) {
            return true;
        }
    }
    return false;
}

StorageFile* storage_file_add(Storage* app, StorageData* storage, File* file, const KivoString* path) {
    StorageFile* entry = static_cast<StorageFile*>(kivo_malloc(sizeof(StorageFile)));
    entry->file = file;
    // Stays null until the library's open writes its object here; close and storage_file_entry
    // rely on that null.
    entry->file_data = nullptr;
    entry->path = kivo_string_alloc_set(path);
    entry->id = app->next_file_id++;
    // Ids skip 0 when the counter wraps around.
    if (app->next_file_id == 0) {
        app->next_file_id = 1;
    }
    // New entries go to the head of the volume's open list.
    entry->next = storage->files;
    storage->files = entry;
    file->file_id = entry->id;
    return entry;
}

void storage_file_remove(StorageData* storage, StorageFile* entry) {
    // Walking the link pointers unlinks the head the same way as any other entry.
    for (StorageFile** link = &storage->files; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    kivo_string_free(entry->path);
    kivo_free(entry);
}

void storage_stamp(StorageData* storage) {
    // This is the value that StorageCommandCommonTimestamp reports. Each command that changes a
    // volume stamps it before the change.
    storage->timestamp = kivo_hal_rtc_get_timestamp();
}

// The volume of the resolved path in app->path_aliased; fills app->path_storage with the volume path.
// With require_ready, a volume that is not mounted answers FSE_NOT_READY.
StorageData* storage_get_storage_by_path(Storage* app, FS_Error* error, bool require_ready = true) {
    const StorageType type = storage_get_type_by_path(app->path_aliased);
    if (type == ST_MAX) {
        *error = FSE_INVALID_NAME;
        return nullptr;
    }
    StorageData* storage = &app->storage[type];
    if (require_ready && storage->status != StorageStatusOK) {
        *error = FSE_NOT_READY;
        return nullptr;
    }
    // Skipping the 4-character volume prefix gives the path inside the volume: "/ext/apps_data/x"
    // becomes "/apps_data/x", and "/ext" alone becomes "". path_storage is set only on success.
    kivo_string_set_str(app->path_storage, kivo_string_get_cstr(app->path_aliased) + 4);
    *error = FSE_OK;
    return storage;
}

bool file_result(File* file, FS_Error error) {
    file->error_id = error;
    // Every check failure made here clears the library's own error code, so only error_id carries
    // meaning.
    file->internal_error_id = 0;
    return error == FSE_OK;
}

// An open that may create, truncate or append changes the volume even when it asks only to read.
bool open_writes(uint8_t access_mode, uint8_t open_mode) {
    // For example, FSAM_READ with FSOM_CREATE_NEW counts as a write, so a read-only volume refuses
    // it.
    return (access_mode & FSAM_WRITE) != 0 || open_mode != FSOM_OPEN_EXISTING;
}

// ---- Commands ----------------------------------------------------------------------------------------

bool storage_process_file_open(Storage* app, const SADataFOpen& data) {
    File* file = data.file;
    FS_Error error;
    StorageData* storage = storage_get_storage_by_path(app, &error);
    if (storage == nullptr) {
        return file_result(file, error);
    }
    // The already-open check comes before the read-only check, so a read-only volume still answers
    // FSE_ALREADY_OPEN for a path that is open.
    if (storage_path_already_open(storage, app->path_aliased)) {
        return file_result(file, FSE_ALREADY_OPEN);
    }
    if (open_writes(data.access_mode, data.open_mode)) {
        if (storage->read_only) {
            return file_result(file, FSE_DENIED);
        }
        storage_stamp(storage);
    }
    // The entry is added before the library open and stays even if that open fails, with file_data
    // null. The caller must still close the handle to drop the entry and free the path for another
    // open.
    StorageFile* entry = storage_file_add(app, storage, file, app->path_aliased);
    return storage->fs_api->file.open(
        storage->data.fs, file, &entry->file_data, kivo_string_get_cstr(app->path_storage),
        static_cast<FS_AccessMode>(data.access_mode), static_cast<FS_OpenMode>(data.open_mode));
}

bool storage_process_dir_open(Storage* app, const SADataDOpen& data) {
    File* file = data.file;
    FS_Error error;
    StorageData* storage = storage_get_storage_by_path(app, &error);
    if (storage == nullptr) {
        return file_result(file, error);
    }
    // Opening a directory changes nothing on the volume, so it has no read-only check and no
    // stamp.
    if (storage_path_already_open(storage, app->path_aliased)) {
        return file_result(file, FSE_ALREADY_OPEN);
    }
    StorageFile* entry = storage_file_add(app, storage, file, app->path_aliased);
    return storage->fs_api->dir.open(storage->data.fs, file, &entry->file_data,
                                     kivo_string_get_cstr(app->path_storage));
}

bool storage_process_close(Storage* app, File* file, bool is_dir) {
    StorageData* storage;
    StorageFile* entry = storage_file_find(app, file, &storage);
    if (entry == nullptr) {
        return file_result(file, FSE_INVALID_PARAMETER);
    }
    bool result = true;
    // An entry whose library open failed has no object to close and counts as a successful close.
    if (entry->file_data != nullptr) {
        result = is_dir ? storage->fs_api->dir.close(storage->data.fs, file, entry->file_data)
                        : storage->fs_api->file.close(storage->data.fs, file, entry->file_data);
    } else {
        file_result(file, FSE_OK);
    }
    // The entry is removed and the close event is published whatever the library's close returned.
    storage_file_remove(storage, entry);
    StorageEvent event = {is_dir ? StorageEventTypeDirClose : StorageEventTypeFileClose};
    kivo_pubsub_publish(app->pubsub, &event);
    return result;
}

// The open entry of a handle, or null with FSE_INVALID_PARAMETER in the handle. An entry whose library open
// failed has no object: the library answers such a handle as an invalid object.
StorageFile* storage_file_entry(Storage* app, File* file, StorageData** storage) {
    StorageFile* entry = storage_file_find(app, file, storage);
    if (entry == nullptr || entry->file_data == nullptr) {
        file_result(file, FSE_INVALID_PARAMETER);
        return nullptr;
    }
    return entry;
}

// A writing command on a handle: the handle must be known and its volume writable.
StorageFile* storage_file_entry_for_write(Storage* app, File* file, StorageData** storage) {
    StorageFile* entry = storage_file_entry(app, file, storage);
    if (entry == nullptr) {
        return nullptr;
    }
    if ((*storage)->read_only) {
        file_result(file, FSE_DENIED);
        return nullptr;
    }
    // The stamp is taken before the library call, so a write that fails still moves the volume's
    // timestamp.
    storage_stamp(*storage);
    return entry;
}

void storage_process_file(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    StorageData* storage = nullptr;
    StorageFile* entry = nullptr;
    switch (message->command) {
    case StorageCommandFileRead:
        // Each case answers 0 or false when the handle is unknown or never opened; the reason is
        // left in the handle by storage_file_entry.
        entry = storage_file_entry(app, data->fread.file, &storage);
        ret->uint16_value = entry == nullptr ? 0
                                             : storage->fs_api->file.read(storage->data.fs, data->fread.file,
                                                                          entry->file_data, data->fread.buff,
                                                                          data->fread.bytes_to_read);
        break;
    case StorageCommandFileWrite:
        entry = storage_file_entry_for_write(app, data->fwrite.file, &storage);
        ret->uint16_value =
            entry == nullptr
                ? 0
                : storage->fs_api->file.write(storage->data.fs, data->fwrite.file, entry->file_data,
                                              data->fwrite.buff, data->fwrite.bytes_to_write);
        break;
    case StorageCommandFileSeek:
        entry = storage_file_entry(app, data->fseek.file, &storage);
        ret->bool_value = entry != nullptr &&
                          storage->fs_api->file.seek(storage->data.fs, data->fseek.file, entry->file_data,
                                                     data->fseek.offset, data->fseek.from_start);
        break;
    case StorageCommandFileTell:
        entry = storage_file_entry(app, data->file.file, &storage);
        ret->uint64_value = entry == nullptr ? 0
                                             : storage->fs_api->file.tell(storage->data.fs, data->file.file,
                                                                          entry->file_data);
        break;
    case StorageCommandFileTruncate:
        entry = storage_file_entry_for_write(app, data->file.file, &storage);
        ret->bool_value = entry != nullptr &&
                          storage->fs_api->file.truncate(storage->data.fs, data->file.file, entry->file_data);
        break;
    case StorageCommandFileSize:
        entry = storage_file_entry(app, data->file.file, &storage);
        ret->uint64_value = entry == nullptr ? 0
                                             : storage->fs_api->file.size(storage->data.fs, data->file.file,
                                                                          entry->file_data);
        break;
    case StorageCommandFileSync:
        entry = storage_file_entry_for_write(app, data->file.file, &storage);
        ret->bool_value = entry != nullptr &&
                          storage->fs_api->file.sync(storage->data.fs, data->file.file, entry->file_data);
        break;
    case StorageCommandFileEof:
        entry = storage_file_entry(app, data->file.file, &storage);
        ret->bool_value = entry != nullptr &&
                          storage->fs_api->file.eof(storage->data.fs, data->file.file, entry->file_data);
        break;
    case StorageCommandDirRead:
        entry = storage_file_entry(app, data->dread.file, &storage);
        ret->bool_value =
            entry != nullptr &&
            storage->fs_api->dir.read(storage->data.fs, data->dread.file, entry->file_data,
                                      data->dread.fileinfo, data->dread.name, data->dread.name_length);
        break;
    case StorageCommandDirRewind:
        entry = storage_file_entry(app, data->file.file, &storage);
        ret->bool_value = entry != nullptr &&
                          storage->fs_api->dir.rewind(storage->data.fs, data->file.file, entry->file_data);
        break;
    default:
        kivo_crash("Unknown storage command");
    }
}

FS_Error storage_process_common(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    FS_Error error;
    StorageData* storage = storage_get_storage_by_path(app, &error);
    if (storage == nullptr) {
        return error;
    }
    const char* path = kivo_string_get_cstr(app->path_storage);
    switch (message->command) {
    case StorageCommandCommonTimestamp:
        *data->ctimestamp.timestamp = storage->timestamp;
        return FSE_OK;
    case StorageCommandCommonStat:
        return storage->fs_api->common.stat(storage->data.fs, path, data->cstat.fileinfo);
    case StorageCommandCommonRemove:
        // Removing an open path is refused before the read-only check, so an open path reports
        // FSE_ALREADY_OPEN on either kind of volume.
        if (storage_path_already_open(storage, app->path_aliased)) {
            return FSE_ALREADY_OPEN;
        }
        if (storage->read_only) {
            return FSE_DENIED;
        }
        storage_stamp(storage);
        return storage->fs_api->common.remove(storage->data.fs, path);
    case StorageCommandCommonMkDir:
        if (storage->read_only) {
            return FSE_DENIED;
        }
        storage_stamp(storage);
        return storage->fs_api->common.mkdir(storage->data.fs, path);
    case StorageCommandCommonFSInfo:
        *data->cfsinfo.read_only = storage->read_only;
        return storage->fs_api->common.fs_info(storage->data.fs, path, data->cfsinfo.total_space,
                                               data->cfsinfo.free_space);
    case StorageCommandSDInfo:
        return storage->fs_api->storage.info(storage->data.fs, data->sdinfo.info);
    default:
        kivo_crash("Unknown storage command");
    }
}

// Format, mount and unmount of one volume. Format and mount are what a volume that is not mounted needs, so
// they only require the volume to exist.
FS_Error storage_process_volume(Storage* app, StorageCommand command) {
    FS_Error error;
    // Only unmount needs a mounted volume; format and mount need just a valid volume path.
    StorageData* storage = storage_get_storage_by_path(app, &error, command == StorageCommandSDUnmount);
    if (storage == nullptr) {
        return error;
    }
    if (storage->read_only) {
        return FSE_DENIED;
    }
    void* fs = storage->data.fs;
    switch (command) {
    case StorageCommandSDFormat:
        // The volume is marked not accessible while it is formatted. It becomes mounted on success
        // and not ready on FSE_NOT_READY; any other error leaves it not accessible.
        storage->status = StorageStatusNotAccessible;
        error = storage->fs_api->storage.format(fs);
        if (error == FSE_OK) {
            storage->status = StorageStatusOK;
        } else if (error == FSE_NOT_READY) {
            storage->status = StorageStatusNotReady;
        }
        break;
    case StorageCommandSDMount:
        // A volume that is already mounted answers FSE_OK without calling the library again.
        if (storage->status == StorageStatusOK) {
            error = FSE_OK;
            break;
        }
        error = storage->fs_api->storage.mount(fs);
        storage->status = error == FSE_OK ? StorageStatusOK : StorageStatusNotMounted;
        break;
    case StorageCommandSDUnmount:
        error = storage->fs_api->storage.unmount(fs);
        // The volume counts as not ready after an unmount, even when the library's unmount
        // reported an error.
        storage->status = StorageStatusNotReady;
        break;
    default:
        kivo_crash("Unknown storage command");
    }
    // Reached on success and on failure alike, for all three commands.
    storage_stamp(storage);
    return error;
}

FS_Error storage_process_make_partitions(Storage* app) {
    // The path is compared after alias resolution, and only the card root "/" is accepted, since
    // partitioning covers both volumes.
    if (!kivo_string_equal_str(app->path_aliased, "/")) {
        return FSE_INVALID_NAME;
    }
    // Either volume being read-only refuses the partitioning, because it rewrites both.
    if (app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only) {
        return FSE_DENIED;
    }
    const FS_Error error = storage_ext_make_filesystem(app);
    storage_stamp(&app->storage[ST_BKP]);
    storage_stamp(&app->storage[ST_EXT]);
    return error;
}

bool storage_process_equivalent_path(Storage* app, const SADataCEquivPath& data) {
    KivoString* path1 = kivo_string_alloc_set_str(data.path1);
    KivoString* path2 = kivo_string_alloc_set_str(data.path2);
    // For example "data//" is trimmed to "data" and then becomes "/data" before the aliases are
    // expanded. Folders are never created here.
    kivo_string_trim(path1, "/");
    kivo_string_trim(path2, "/");
    // Trimming took the leading "/" too; the paths are absolute.
    kivo_string_replace_at(path1, 0, 0, "/");
    kivo_string_replace_at(path2, 0, 0, "/");
    storage_path_resolve_aliases(app, path1, data.thread_id, false);
    storage_path_resolve_aliases(app, path2, data.thread_id, false);

    if (data.check_subdir) {
        kivo_string_push_back(path1, '/');
        kivo_string_push_back(path2, '/');
        // Both paths gain a trailing '/' and path2 is cut to path1's length. With path1 "/ext/a"
        // and path2 "/ext/a/b", both sides read "/ext/a/" and match. With path2 "/ext/ab", the cut
        // gives "/ext/ab" and does not match.
        if (kivo_string_size(path2) > kivo_string_size(path1)) {
            kivo_string_left(path2, kivo_string_size(path1));
        }
    }

    bool equivalent = false;
    const StorageType type1 = storage_get_type_by_path(path1);
    const StorageType type2 = storage_get_type_by_path(path2);
    // Paths on different volumes, on no volume, or on a volume that is not mounted are never
    // equivalent. The library compares the paths inside the volume.
    if (type1 != ST_MAX && type1 == type2 && app->storage[type1].status == StorageStatusOK) {
        StorageData* storage = &app->storage[type1];
        equivalent = storage->fs_api->common.equivalent_path(
            storage->data.fs, kivo_string_get_cstr(path1) + 4, kivo_string_get_cstr(path2) + 4);
    }
    kivo_string_free(path1);
    kivo_string_free(path2);
    return equivalent;
}

// The path argument of a message, if it has one, and whether its /data folder is to be created.
const char* message_path(const StorageMessage* message, KivoThreadId* thread_id, bool* create_folders) {
    const SAData* data = message->data;
    *create_folders = false;
    // Commands that carry no path (handle operations, close, path resolution, equivalence and
    // backup read-only) return null, so path_aliased stays empty for them.
    switch (message->command) {
    case StorageCommandFileOpen:
        *thread_id = data->fopen.thread_id;
        *create_folders = true;
        return data->fopen.path;
    case StorageCommandDirOpen:
        *thread_id = data->dopen.thread_id;
        *create_folders = true;
        return data->dopen.path;
    case StorageCommandCommonTimestamp:
        *thread_id = data->ctimestamp.thread_id;
        return data->ctimestamp.path;
    case StorageCommandCommonStat:
        *thread_id = data->cstat.thread_id;
        return data->cstat.path;
    case StorageCommandCommonFSInfo:
        *thread_id = data->cfsinfo.thread_id;
        return data->cfsinfo.fs_path;
    case StorageCommandSDInfo:
        *thread_id = data->sdinfo.thread_id;
        return data->sdinfo.fs_path;
    case StorageCommandCommonMkDir:
        *create_folders = true;
        [[fallthrough]];
    case StorageCommandCommonRemove:
    case StorageCommandSDFormat:
    case StorageCommandSDMakePartitions:
    case StorageCommandSDUnmount:
    case StorageCommandSDStatus:
    case StorageCommandSDMount:
        *thread_id = data->path.thread_id;
        return data->path.path;
    default:
        return nullptr;
    }
}

} // namespace

StorageType storage_get_type_by_path(const KivoString* path) {
    const char* text = kivo_string_get_cstr(path);
    const size_t length = kivo_string_size(path);
    // The fifth character must be '/', so "/extra" belongs to no volume while "/ext" itself and
    // "/ext/..." do. A path shorter than 4 characters belongs to no volume.
    if (length >= 5 && text[4] != '/') {
        return ST_MAX;
    }
    if (length >= 4 && memcmp(text, STORAGE_EXT_PATH_PREFIX, 4) == 0) {
        return ST_EXT;
    }
    if (length >= 4 && memcmp(text, STORAGE_BKP_PATH_PREFIX, 4) == 0) {
        return ST_BKP;
    }
    return ST_MAX;
}

void storage_path_resolve_aliases(Storage* app, KivoString* path, KivoThreadId thread_id,
                                  bool create_folders) {
    const char* appid = kivo_thread_get_appid(thread_id);
    // Only one alias is expanded, /data before /assets. For example, "/data/x" becomes
    // "/ext/apps_data/<appid>/x".
    if (starts_with_alias(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        KivoString* folder = kivo_string_alloc_printf("%s/%s", kAppsDataPath, appid);
        kivo_string_replace_at(path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX), kivo_string_get_cstr(folder));
        if (create_folders) {
            StorageData* ext = &app->storage[ST_EXT];
            // Folders are made only on a mounted, writable /ext and only when the application's
            // folder does not stat. Both mkdir results are ignored because the parent folder may
            // already exist.
            if (ext->status == StorageStatusOK && !ext->read_only) {
                const char* volume_folder = kivo_string_get_cstr(folder) + 4;
                if (ext->fs_api->common.stat(ext->data.fs, volume_folder, nullptr) != FSE_OK) {
                    storage_stamp(ext);
                    (void)ext->fs_api->common.mkdir(ext->data.fs, kAppsDataPath + 4);
                    (void)ext->fs_api->common.mkdir(ext->data.fs, volume_folder);
                }
            }
        }
        kivo_string_free(folder);
    } else if (starts_with_alias(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        // The /assets folder is expanded but never created.
        KivoString* folder = kivo_string_alloc_printf("%s/%s", kAppsAssetsPath, appid);
        kivo_string_replace_at(path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX), kivo_string_get_cstr(folder));
        kivo_string_free(folder);
    }
}

void storage_process_message(Storage* app, StorageMessage* message) {
    kivo_check(message->data && message->return_data);
    SAData* data = message->data;
    SAReturn* ret = message->return_data;

    KivoThreadId thread_id = nullptr;
    bool create_folders = false;
    const char* path = message_path(message, &thread_id, &create_folders);
    if (path != nullptr) {
        // Handlers read the resolved path from path_aliased and the volume path from path_storage
        // rather than from the message.
        kivo_string_set_str(app->path_aliased, path);
        storage_path_resolve_aliases(app, app->path_aliased, thread_id, create_folders);
    }

    switch (message->command) {
    case StorageCommandFileOpen:
        ret->bool_value = storage_process_file_open(app, data->fopen);
        break;
    case StorageCommandDirOpen:
        ret->bool_value = storage_process_dir_open(app, data->dopen);
        break;
    case StorageCommandFileClose:
        ret->bool_value = storage_process_close(app, data->file.file, false);
        break;
    case StorageCommandDirClose:
        ret->bool_value = storage_process_close(app, data->file.file, true);
        break;
    case StorageCommandFileRead:
    case StorageCommandFileWrite:
    case StorageCommandFileSeek:
    case StorageCommandFileTell:
    case StorageCommandFileTruncate:
    case StorageCommandFileSize:
    case StorageCommandFileSync:
    case StorageCommandFileEof:
    case StorageCommandDirRead:
    case StorageCommandDirRewind:
        storage_process_file(app, message);
        break;
    case StorageCommandCommonTimestamp:
    case StorageCommandCommonStat:
    case StorageCommandCommonRemove:
    case StorageCommandCommonMkDir:
    case StorageCommandCommonFSInfo:
    case StorageCommandSDInfo:
        ret->error_value = storage_process_common(app, message);
        break;
    case StorageCommandSDFormat:
    case StorageCommandSDMount:
    case StorageCommandSDUnmount:
        ret->error_value = storage_process_volume(app, message->command);
        break;
    case StorageCommandSDStatus: {
        FS_Error error;
        (void)storage_get_storage_by_path(app, &error);
        ret->error_value = error;
        break;
    }
    case StorageCommandSDMakePartitions:
        ret->error_value = storage_process_make_partitions(app);
        break;
    case StorageCommandCommonResolvePath:
        // Rewrites the caller's string in place and creates the application's /data folder.
        storage_path_resolve_aliases(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        ret->bool_value = storage_process_equivalent_path(app, data->cequivpath);
        break;
    case StorageCommandBackupReadOnly:
        app->storage[ST_BKP].read_only = data->readonly.read_only;
        ret->bool_value = true;
        break;
    default:
        kivo_crash("Unknown storage command");
    }

    // The scratch strings are emptied before the unlock. Unlocking last means the caller resumes
    // only after every result has been written, so its data and return areas must stay valid until
    // then.
    kivo_string_reset(app->path_aliased);
    kivo_string_reset(app->path_storage);
    kivo_api_lock_unlock(message->lock);
}

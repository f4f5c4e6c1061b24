// SPDX-License-Identifier: Apache-2.0
#pragma once

// The storage service's own state and its message vocabulary. Only the service thread touches Storage's
// volumes and scratch strings; clients only build messages.

#include "storage.h"
#include "storage_fs_library.h"

#include "core/api_lock.h"
#include "core/kivo_string.h"
#include "core/message_queue.h"
#include "core/pubsub.h"
#include "core/thread_id.h"

#include <stdint.h>

#define TAG_STORAGE "Storage"
#define TAG_STORAGE_API "StorageApi"

constexpr uint32_t kStorageMessageCount = 8;
constexpr size_t kStoragePathReserve = 256;
// A message moves at most this many bytes.
constexpr uint16_t kStorageMaxChunk = UINT16_MAX;
// Partition 1 (/bkp) when this system partitions the card.
constexpr uint32_t kStorageBackupSectors = 0x80000;
// A larger /bkp means an older partition table.
constexpr uint64_t kStorageBackupMaxBytes = 0x200FFFFF;

enum StorageType : uint8_t {
    ST_BKP = 0,
    ST_EXT = 1,
    ST_MAX = 2, // none
};

enum StorageStatus : uint8_t {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
};

const char* storage_data_status_text(StorageStatus status);

// One open file or directory.
struct StorageFile {
    StorageFile* next;
    File* file;      // the caller's handle
    void* file_data; // the library's open object; null when the library open failed
    KivoString* path;
    uint32_t id; // File::file_id
};

struct StorageApi {
    void (*tick)(void* context); // no volume of this system sets one
};

// The volume state: the library's volume object and the volume prefix.
struct SDData {
    void* fs;
    const char* path; // "0:/" or "1:/"
};

struct StorageData {
    const FS_Api* fs_api;
    StorageApi api;
    SDData data;
    StorageStatus status;
    StorageFile* files; // open list
    uint32_t timestamp;
    bool read_only;
};

struct Storage {
    KivoMessageQueue* message_queue;
    StorageData storage[ST_MAX];
    KivoPubSub* pubsub;
    KivoString* path_aliased;
    KivoString* path_storage;
    uint32_t next_file_id;
};

enum StorageCommand : uint8_t {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
};

struct SADataFOpen {
    File* file;
    const char* path;
    uint8_t access_mode;
    uint8_t open_mode;
    KivoThreadId thread_id;
};

struct SADataFRead {
    File* file;
    void* buff;
    uint16_t bytes_to_read;
};

struct SADataFWrite {
    File* file;
    const void* buff;
    uint16_t bytes_to_write;
};

struct SADataFSeek {
    File* file;
    uint32_t offset;
    bool from_start;
};

struct SADataDOpen {
    File* file;
    const char* path;
    KivoThreadId thread_id;
};

struct SADataDRead {
    File* file;
    FileInfo* fileinfo;
    char* name;
    uint16_t name_length;
};

struct SADataCTimestamp {
    const char* path;
    uint32_t* timestamp;
    KivoThreadId thread_id;
};

struct SADataCStat {
    const char* path;
    FileInfo* fileinfo;
    KivoThreadId thread_id;
};

struct SADataCFSInfo {
    const char* fs_path;
    uint64_t* total_space;
    uint64_t* free_space;
    bool* read_only;
    KivoThreadId thread_id;
};

struct SADataCResolvePath {
    KivoString* path;
    KivoThreadId thread_id;
};

struct SADataCEquivPath {
    const char* path1;
    const char* path2;
    bool check_subdir;
    KivoThreadId thread_id;
};

struct SADataSDInfo {
    const char* fs_path;
    SDInfo* info;
    KivoThreadId thread_id;
};

struct SADataPath {
    const char* path;
    KivoThreadId thread_id;
};

struct SADataFile {
    File* file;
};

struct SADataReadOnly {
    bool read_only;
};

union SAData {
    SADataFOpen fopen;
    SADataFRead fread;
    SADataFWrite fwrite;
    SADataFSeek fseek;
    SADataDOpen dopen;
    SADataDRead dread;
    SADataCTimestamp ctimestamp;
    SADataCStat cstat;
    SADataCFSInfo cfsinfo;
    SADataCResolvePath cresolvepath;
    SADataCEquivPath cequivpath;
    SADataSDInfo sdinfo;
    SADataPath path;
    SADataFile file;
    SADataReadOnly readonly;
};

union SAReturn {
    bool bool_value;
    uint16_t uint16_value;
    uint64_t uint64_value;
    FS_Error error_value;
    const char* cstring_value;
};

struct StorageMessage {
    KivoApiLock lock;
    StorageCommand command;
    SAData* data;
    SAReturn* return_data;
};

// Service side (storage thread only).
Storage* storage_alloc(void);
void storage_process_message(Storage* app, StorageMessage* message);
// The volume of a resolved service path: ST_MAX when it has none.
StorageType storage_get_type_by_path(const KivoString* path);
// Rewrites the /data and /assets aliases for the application of thread_id.
void storage_path_resolve_aliases(Storage* app, KivoString* path, KivoThreadId thread_id,
                                  bool create_folders);

// The volumes over the card's file system library.
void storage_ext_init(StorageData* storage, StorageType type);
FS_Error storage_ext_make_filesystem(Storage* app);

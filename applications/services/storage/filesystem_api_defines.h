// SPDX-License-Identifier: Apache-2.0
#pragma once

// The file system vocabulary shared by the storage service, its clients and the volume back ends.

#include <stdint.h>

struct Storage;

// Result of a file system operation. Stored in one byte where it sits in handles and messages.
enum FS_Error : uint8_t {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
};

// Access bits of an open.
enum FS_AccessMode : uint8_t {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    FSAM_READ_WRITE = 3,
};

// What an open does with a missing or present file; one value per open.
enum FS_OpenMode : uint8_t {
    FSOM_OPEN_EXISTING = 1,  // fail with FSE_NOT_EXIST if missing
    FSOM_OPEN_ALWAYS = 2,    // create if missing
    FSOM_OPEN_APPEND = 4,    // create if missing, position at the end
    FSOM_CREATE_NEW = 8,     // fail with FSE_EXIST if present
    FSOM_CREATE_ALWAYS = 16, // create, or truncate a present file
};

enum FileType : uint8_t {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
};

// Bit of FileInfo::flags set for a directory.
constexpr uint8_t FSF_DIRECTORY = 1;

struct FileInfo {
    uint8_t flags; // FSF_ bits
    uint64_t size; // bytes; 0 for a directory
};

// The caller's handle for one open file or directory; owned by the caller.
struct File {
    uint32_t file_id;          // identity of the service's bookkeeping entry; set by the service on open
    FileType type;             // set by the client before an open, cleared by close
    FS_Error error_id;         // result of the last operation on this handle
    int32_t internal_error_id; // raw result code of the volume back end for the last operation
    Storage* storage;          // the service the handle belongs to; not owned
};

// True when info describes a directory. info must not be null. Any thread.
bool file_info_is_dir(const FileInfo* info);

// The fixed text of an error ("unknown error" for a value outside the enumeration). Any thread.
const char* filesystem_api_error_get_desc(FS_Error error_id);

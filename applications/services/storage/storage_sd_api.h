// SPDX-License-Identifier: Apache-2.0
#pragma once

// The operation table of a volume's file system (FS_Api) and the volume and card information record.

#include "filesystem_api_defines.h"

#include <stdint.h>

enum SDFsType : uint8_t {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
};

// "UNKNOWN", "FAT12", "FAT16", "FAT32" or "EXFAT"; "UNKNOWN" for a value outside the enumeration. Any thread.
const char* sd_api_get_fs_type_text(SDFsType fs_type);

struct SDInfo {
    SDFsType fs_type;
    uint32_t kb_total;     // data clusters x sectors per cluster / 1024 x 512
    uint32_t kb_free;      // free clusters x sectors per cluster / 1024 x 512
    uint16_t cluster_size; // sectors per cluster
    uint16_t sector_size;  // bytes, always 512
    char label[34];        // zero-terminated volume label

    uint8_t manufacturer_id;
    char oem_id[3];       // 2 characters and a terminator
    char product_name[6]; // 5 characters and a terminator
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
};

// The operation table of one file system. Every call takes the volume's own state (`volume`, opaque to the
// service) first. A file or directory open hands back a per-open object in *file_data (null when the open
// failed); every later call on that handle receives it, and close releases it whatever its result. Every file
// and directory operation stores its FS_Error in file->error_id and the back end's raw code in
// file->internal_error_id. Paths are volume-relative and start with "/". Only the storage thread calls these.
struct FS_Api {
    struct {
        bool (*open)(void* volume, File* file, void** file_data, const char* path, FS_AccessMode access_mode,
                     FS_OpenMode open_mode);
        bool (*close)(void* volume, File* file, void* file_data);
        // Bytes read; fewer than asked at the end of the file.
        uint16_t (*read)(void* volume, File* file, void* file_data, void* buffer, uint16_t count);
        // Bytes written; fewer than asked when the volume is full.
        uint16_t (*write)(void* volume, File* file, void* file_data, const void* buffer, uint16_t count);
        // from_start false: relative to the current position.
        bool (*seek)(void* volume, File* file, void* file_data, uint32_t offset, bool from_start);
        uint64_t (*tell)(void* volume, File* file, void* file_data);
        // Cuts the file at the current position.
        bool (*truncate)(void* volume, File* file, void* file_data);
        uint64_t (*size)(void* volume, File* file, void* file_data);
        bool (*sync)(void* volume, File* file, void* file_data);
        // Position equals size.
        bool (*eof)(void* volume, File* file, void* file_data);
    } file;
    struct {
        bool (*open)(void* volume, File* file, void** file_data, const char* path);
        bool (*close)(void* volume, File* file, void* file_data);
        // Next entry: info (may be null) and the name (buffer may be null) truncated to name_length bytes
        // with its terminator. False with FSE_NOT_EXIST after the last entry.
        bool (*read)(void* volume, File* file, void* file_data, FileInfo* info, char* name,
                     uint16_t name_length);
        bool (*rewind)(void* volume, File* file, void* file_data);
    } dir;
    struct {
        // info may be null.
        FS_Error (*stat)(void* volume, const char* path, FileInfo* info);
        // A file or an empty directory.
        FS_Error (*remove)(void* volume, const char* path);
        // One directory level.
        FS_Error (*mkdir)(void* volume, const char* path);
        // Sizes of the volume in bytes; either pointer may be null.
        FS_Error (*fs_info)(void* volume, const char* path, uint64_t* total_space, uint64_t* free_space);
        // The two paths name the same object.
        bool (*equivalent_path)(void* volume, const char* path1, const char* path2);
    } common;
    struct {
        FS_Error (*mount)(void* volume);
        FS_Error (*unmount)(void* volume);
        // Builds a new, empty file system labelled "Korvel SD" and mounts it; works on an unmounted volume.
        FS_Error (*format)(void* volume);
        // Zeroes *info, then fills what the volume and the card can tell.
        FS_Error (*info)(void* volume, SDInfo* info);
        // The volume prefix text ("0:/" or "1:/").
        const char* (*prefix)(void* volume);
    } storage;
};

// SPDX-License-Identifier: Apache-2.0
#include "filesystem_api_defines.h"
#include "storage_sd_api.h"

#include "core/check.h"

// Only the FSF_DIRECTORY bit is tested, so other bits in flags never change the result. A null
// info stops at the check instead of being read.
bool file_info_is_dir(const FileInfo* info) {
    kivo_check(info);
    return (info->flags & FSF_DIRECTORY) != 0;
}

// The switch has no default case, so a value outside the enumeration falls out of it to the final
// "unknown error".
const char* filesystem_api_error_get_desc(FS_Error error_id) {
    switch (error_id) {
    case FSE_OK:
        return "OK";
    case FSE_NOT_READY:
        return "filesystem not ready";
    case FSE_EXIST:
        return "file/dir already exist";
    case FSE_NOT_EXIST:
        return "file/dir not exist";
    case FSE_INVALID_PARAMETER:
        return "invalid parameter";
    case FSE_DENIED:
        return "access denied";
    case FSE_INVALID_NAME:
        return "invalid name/path";
    case FSE_INTERNAL:
        return "internal error";
    case FSE_NOT_IMPLEMENTED:
        return "function not implemented";
    case FSE_ALREADY_OPEN:
        return "file is already open";
    }
    return "unknown error";
}

// A value outside the enumeration gives the same "UNKNOWN" text as FST_UNKNOWN.
const char* sd_api_get_fs_type_text(SDFsType fs_type) {
    switch (fs_type) {
    case FST_UNKNOWN:
        return "UNKNOWN";
    case FST_FAT12:
        return "FAT12";
    case FST_FAT16:
        return "FAT16";
    case FST_FAT32:
        return "FAT32";
    case FST_EXFAT:
        return "EXFAT";
    }
    return "UNKNOWN";
}

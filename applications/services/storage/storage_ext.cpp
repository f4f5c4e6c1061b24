// SPDX-License-Identifier: Apache-2.0
// The card's volumes over the file system library: volume set-up and partitioning of the whole card.

#include "storage_i.h"

#include "core/check.h"
#include "core/log.h"

#define TAG "StorageExt"

// Binds the storage data to the library volume whose index equals the storage type. The tick hook
// is cleared, and the path is the prefix reported by that volume's own fs API. type must be below
// ST_MAX.
void storage_ext_init(StorageData* storage, StorageType type) {
    kivo_check(storage);
    kivo_check(type < ST_MAX, "Invalid storage type");
    const StorageFsVolume volume = storage_fs_library_volume(static_cast<uint8_t>(type));
    storage->fs_api = volume.fs_api;
    storage->api.tick = nullptr;
    storage->data.fs = volume.fs;
    storage->data.path = volume.fs_api->storage.prefix(volume.fs);
}

// Partitions the card with kStorageBackupSectors, then formats ST_BKP and then ST_EXT. Each step
// runs only if the one before returned FSE_OK, and raw carries the library's own code for the log.
// An unreadable sector count stops before fdisk with FSE_INTERNAL.
FS_Error storage_ext_make_filesystem(Storage* app) {
    (void)app;
    int32_t raw = 0;
    uint32_t sector_count = 0;
    if (!storage_fs_library_sector_count(&sector_count, &raw)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "disk_ioctl failed: %d", static_cast<int>(raw));
        return FSE_INTERNAL;
    }

    FS_Error error = storage_fs_library_fdisk(kStorageBackupSectors, &raw);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG, "f_fdisk failed: %d", static_cast<int>(raw));
        return error;
    }
    error = storage_fs_library_mkfs(ST_BKP, &raw);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG, "f_mkfs \"0:/\" failed: %d", static_cast<int>(raw));
        return error;
    }
    error = storage_fs_library_mkfs(ST_EXT, &raw);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG, "f_mkfs \"1:/\" failed: %d", static_cast<int>(raw));
    }
    return error;
}

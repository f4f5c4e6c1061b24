// SPDX-License-Identifier: Apache-2.0
#pragma once

// The card's file system library as the storage service uses it: one volume object per logical drive
// (drive 0 holds /bkp, drive 1 holds /ext), each reached through the FS_Api operation table, and the
// partitioning of the whole card. Only the storage thread calls these.

#include "storage_sd_api.h"

#include <stdint.h>

struct StorageFsVolume {
    const FS_Api* fs_api;
    void* fs; // the library's volume object, passed first to every FS_Api call
};

constexpr uint8_t kStorageFsDriveCount = 2;

// The volume object of a logical drive (0 or 1).
StorageFsVolume storage_fs_library_volume(uint8_t drive);

// Sector count of the card; false when the disk is not ready. Sets *raw_error to the library's code.
bool storage_fs_library_sector_count(uint32_t* sector_count, int32_t* raw_error);

// Writes a partition table of two partitions: first_sectors sectors, then the rest of the card.
FS_Error storage_fs_library_fdisk(uint32_t first_sectors, int32_t* raw_error);

// Builds an exFAT file system with the default cluster size on a logical drive.
FS_Error storage_fs_library_mkfs(uint8_t drive, int32_t* raw_error);

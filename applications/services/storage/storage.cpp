// SPDX-License-Identifier: Apache-2.0
// The storage service thread: brings up the card's two volumes, publishes the record and carries out the
// clients' messages one at a time.

#include "storage_i.h"
#include "storage_posix.h"

#include "applications_entries.h"

#include "core/check.h"
#include "core/log.h"
#include "core/memmgr.h"
#include "core/record.h"

#include <kivo_hal_rtc.h>
#include <kivo_hal_sd.h>

// The switch has no default case, so a value outside the enumeration reaches the final "unknown".
const char* storage_data_status_text(StorageStatus status) {
    switch (status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    }
    return "unknown";
}

// Builds the service state with every volume NotReady, writable and without open files. Nothing is
// mounted here; storage_srv mounts the volumes afterwards through storage_mount_volumes. Both path
// strings get their capacity reserved up front.
Storage* storage_alloc(void) {
    Storage* app = static_cast<Storage*>(kivo_malloc(sizeof(Storage)));
    app->message_queue = kivo_message_queue_alloc(kStorageMessageCount, sizeof(StorageMessage));
    app->pubsub = kivo_pubsub_alloc();
    app->path_aliased = kivo_string_alloc();
    app->path_storage = kivo_string_alloc();
    kivo_string_reserve(app->path_aliased, kStoragePathReserve);
    kivo_string_reserve(app->path_storage, kStoragePathReserve);
    app->next_file_id = 1;

    // One clock reading gives every volume the same starting time stamp. That stamp is what
    // storage_common_timestamp reports for a volume before anything changes it.
    const uint32_t now = kivo_hal_rtc_get_timestamp();
    for (uint8_t i = 0; i < ST_MAX; ++i) {
        StorageData* storage = &app->storage[i];
        storage->status = StorageStatusNotReady;
        storage->files = nullptr;
        storage->timestamp = now;
        // The loop index is passed as the volume type, so this relies on the ST_ values running
        // from 0 to ST_MAX - 1. read_only is set after the back-end init, so every volume starts
        // writable whatever the init does.
        storage_ext_init(storage, static_cast<StorageType>(i));
        storage->read_only = false;
    }
    return app;
}

namespace {

// Mounts /bkp, checks its size, locks it and mounts /ext. Either volume that does not pass stays NotReady.
void storage_mount_volumes(Storage* app) {
    // If the card does not initialise, both volumes stay NotReady. The logged value is always the
    // constant 1.
    if (!kivo_hal_sdmmc_init_card()) {
        kivo_log_print_format(KivoLogLevelError, TAG_STORAGE, "Storage bsp init failed: %d", 1);
        return;
    }

    // /bkp is mounted first. Every failure return below also skips /ext, so /ext stays NotReady
    // whenever /bkp fails.
    StorageData* bkp = &app->storage[ST_BKP];
    FS_Error error = bkp->fs_api->storage.mount(bkp->data.fs);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_STORAGE, "Backup mount failed: %s",
                              filesystem_api_error_get_desc(error));
        return;
    }
    // The status is set to OK before the size check. Both failure paths below unmount the volume
    // and set it back to NotReady.
    bkp->status = StorageStatusOK;

    uint64_t total = 0;
    error = bkp->fs_api->common.fs_info(bkp->data.fs, "/", &total, nullptr);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_STORAGE, "Backup check failed: %s",
                              filesystem_api_error_get_desc(error));
        (void)bkp->fs_api->storage.unmount(bkp->data.fs);
        bkp->status = StorageStatusNotReady;
        return;
    }
    // The shift turns bytes into MiB for the log; for example, 0x40000000 bytes prints as 1024.
    if (total > kStorageBackupMaxBytes) {
        kivo_log_print_format(KivoLogLevelError, TAG_STORAGE,
                              "Backup partition is too big, probably old partition table, size: %lluMiB",
                              static_cast<unsigned long long>(total >> 20));
        (void)bkp->fs_api->storage.unmount(bkp->data.fs);
        bkp->status = StorageStatusNotReady;
        return;
    }
    // Only a /bkp that passed both the mount and the size check is locked. Writing to it later
    // needs storage_backup_set_readonly(false).
    bkp->read_only = true;

    StorageData* ext = &app->storage[ST_EXT];
    error = ext->fs_api->storage.mount(ext->data.fs);
    if (error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_STORAGE, "External mount failed: %s",
                              filesystem_api_error_get_desc(error));
        return;
    }
    ext->status = StorageStatusOK;
}

} // namespace

// The order of steps matters: volumes are mounted and the POSIX layer is allocated before the
// record is published, so a client that opens "storage" finds them set up. Each message is then
// carried out fully before the next is taken, which puts all client operations in one sequence.
// The loop never ends, so the return is never reached.
int32_t storage_srv(void* context) {
    (void)context;
    Storage* app = storage_alloc();
    storage_mount_volumes(app);
    storage_posix_alloc(app);

    kivo_record_create(RECORD_STORAGE, app);

    StorageMessage message;
    for (;;) {
        // A failed get, even though it waits forever, is fatal rather than skipped.
        kivo_check(kivo_message_queue_get(app->message_queue, &message, KivoWaitForever) == KivoStatusOk);
        storage_process_message(app, &message);
    }
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include "host_card.h"

#include "kivo_hal_sd.h"
#include "storage_fs_library.h"

#include "core/check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace host {
namespace {

// Simulates an SD card on the host as two folders under the state directory: drive 0 is the backup
// partition, and drive 1 is the external partition that gets the rest of the card. A single
// process-wide Card holds the settings and both volumes. card_configure replaces them and can seed
// the external folder with factory files, while card_volume builds default volumes on first use if
// nothing was configured. The storage library hooks (sector count, fdisk, mkfs) and the HAL card
// queries read and change this same state, so a partition change shows up in later volume
// capacities and mounts.
constexpr uint32_t kSectorSize = 512;

struct Card {
    CardSettings settings;
    std::unique_ptr<HostVolume> volumes[2];
};

// The function-local static is built on first call, so it exists for any caller regardless of
// static initialisation order.
Card& card() {
    static Card instance;
    return instance;
}

HostVolumeSettings volume_settings(const CardSettings& settings, uint8_t drive) {
    HostVolumeSettings volume;
    volume.root = settings.state_dir + (drive == 0 ? "/card/bkp" : "/card/ext");
    volume.prefix = drive == 0 ? "0:/" : "1:/";
    // Drive 1 gets what the backup partition leaves, clamped at zero: an 8 GiB card with a 1 GiB
    // backup gives 7 GiB, while a backup at least as large as the card gives 0.
    volume.capacity_bytes =
        drive == 0
            ? settings.backup_bytes
            : (settings.card_bytes > settings.backup_bytes ? settings.card_bytes - settings.backup_bytes : 0);
    volume.card_present = settings.card_present;
    volume.mount_fails = drive == 0 ? settings.backup_mount_fails : settings.external_mount_fails;
    return volume;
}

// Replaces any existing volumes with fresh ones built from the current settings; folder creation
// errors are ignored here.
void make_volumes() {
    Card& c = card();
    for (uint8_t drive = 0; drive < 2; ++drive) {
        c.volumes[drive] = std::make_unique<HostVolume>(volume_settings(c.settings, drive));
        std::error_code error;
        std::filesystem::create_directories(c.volumes[drive]->settings().root, error);
    }
}

} // namespace

// Copies every regular file below content_dir into ext_root at the same relative path, skipping
// files already present so that existing card contents are kept. Returns the number of files
// copied, or -1 with error set when the source is missing, a copy fails or the walk hits a read
// error.
long card_lay_factory_content(const std::string& content_dir, const std::string& ext_root,
                              std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(content_dir, ec)) {
        *error = content_dir + " is not a folder";
        return -1;
    }
    long copied = 0;
    // The walk stops on the first iteration error, and the check after the loop turns that into a
    // failure.
    for (fs::recursive_directory_iterator it(content_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const fs::path target = fs::path(ext_root) / fs::relative(it->path(), content_dir, ec);
        if (fs::exists(target, ec)) {
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec || !fs::copy_file(it->path(), target, fs::copy_options::skip_existing, ec) || ec) {
            *error = "cannot copy " + it->path().string() + " to " + target.string() +
                     (ec ? ": " + ec.message() : std::string());
            return -1;
        }
        ++copied;
    }
    if (ec) {
        *error = "cannot read " + content_dir + ": " + ec.message();
        return -1;
    }
    return copied;
}

void card_configure(const CardSettings& settings) {
    card().settings = settings;
    // Volumes from any earlier configure are discarded here and rebuilt from the new settings.
    make_volumes();
    if (!settings.factory_content.empty()) {
        // The host's own folder, not card input: the person running the device sees why files are missing.
        std::string error;
        if (card_lay_factory_content(settings.factory_content, settings.state_dir + "/card/ext", &error) <
            0) {
            std::fprintf(stderr, "card: factory content not laid: %s\n", error.c_str());
        }
    }
}

HostVolume& card_volume(uint8_t drive) {
    kivo_check(drive < 2);
    Card& c = card();
    // Both volumes are always made together, so checking drive 0 is enough. Use before any
    // configure gets volumes built from default CardSettings.
    if (!c.volumes[0]) {
        make_volumes();
    }
    return *c.volumes[drive];
}

} // namespace host

StorageFsVolume storage_fs_library_volume(uint8_t drive) {
    return StorageFsVolume{host::fs_api(), &host::card_volume(drive)};
}

bool storage_fs_library_sector_count(uint32_t* sector_count, int32_t* raw_error) {
    kivo_check(sector_count && raw_error);
    KivoHalSdInfo info;
    if (!kivo_hal_sd_alive() || !kivo_hal_sdmmc_get_card_info(&info)) {
        *raw_error = 3; // not ready
        return false;
    }
    *raw_error = 0;
    *sector_count = info.logical_block_count;
    return true;
}

FS_Error storage_fs_library_fdisk(uint32_t first_sectors, int32_t* raw_error) {
    kivo_check(raw_error);
    host::Card& c = host::card();
    if (!c.settings.card_present) {
        *raw_error = 3;
        return FSE_NOT_READY;
    }
    // A new partition table: the sizes change and both partitions hold no file system yet.
    c.settings.backup_bytes = static_cast<uint64_t>(first_sectors) * host::kSectorSize;
    // The existing volume objects are updated in place rather than rebuilt, so their root folders
    // stay as they are.
    for (uint8_t drive = 0; drive < 2; ++drive) {
        host::HostVolume& volume = host::card_volume(drive);
        volume.settings().capacity_bytes = host::volume_settings(c.settings, drive).capacity_bytes;
        volume.settings().mount_fails = true;
    }
    *raw_error = 0;
    return FSE_OK;
}

FS_Error storage_fs_library_mkfs(uint8_t drive, int32_t* raw_error) {
    kivo_check(raw_error);
    host::HostVolume& volume = host::card_volume(drive);
    // If the format succeeds on a volume that was unmounted before, the volume is unmounted again
    // afterwards.
    const bool was_mounted = volume.is_mounted();
    const FS_Error error = host::fs_api()->storage.format(&volume);
    // The file system type is set to exFAT whether or not the format succeeded.
    volume.settings().fs_type = FST_EXFAT;
    if (error == FSE_OK && !was_mounted) {
        (void)host::fs_api()->storage.unmount(&volume);
    }
    *raw_error = error == FSE_OK ? 0 : 1;
    return error;
}

// Card presence alone decides both this answer and kivo_hal_sd_alive.
bool kivo_hal_sdmmc_init_card(void) {
    return host::card().settings.card_present;
}

bool kivo_hal_sd_alive(void) {
    return host::card().settings.card_present;
}

bool kivo_hal_sdmmc_get_card_info(KivoHalSdInfo* info) {
    kivo_check(info);
    // Zeroing first gives an absent card an all-zero record. It also leaves the last byte of each
    // string field as the terminator, since strncpy copies at most size - 1 bytes.
    std::memset(info, 0, sizeof(*info));
    const host::Card& c = host::card();
    if (!c.settings.card_present) {
        return false;
    }
    // Identity fields come from a default HostVolumeSettings, not from the configured volumes.
    const host::HostVolumeSettings defaults;
    // The count is cut to 32 bits; an 8 GiB card gives 16777216 blocks.
    info->logical_block_count = static_cast<uint32_t>(c.settings.card_bytes / host::kSectorSize);
    info->logical_block_size = host::kSectorSize;
    info->manufacturer_id = defaults.manufacturer_id;
    std::strncpy(info->oem_id, defaults.oem_id.c_str(), sizeof(info->oem_id) - 1);
    std::strncpy(info->product_name, defaults.product_name.c_str(), sizeof(info->product_name) - 1);
    info->product_revision_major = defaults.product_revision_major;
    info->product_revision_minor = defaults.product_revision_minor;
    info->product_serial_number = defaults.product_serial_number;
    info->manufacturing_month = defaults.manufacturing_month;
    info->manufacturing_year = defaults.manufacturing_year;
    return true;
}

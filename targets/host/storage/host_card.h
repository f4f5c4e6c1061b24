// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulated card: a state folder holding one host folder per volume (card/bkp and card/ext), the
// card's identity and size, and the faults it can be told to show. The storage service reaches it through
// the file system library seam (storage_fs_library.h) and the kivo_hal_sd interface.
//
// card_configure() is called before the device starts (by the simulator or a test), never while the
// storage service runs.

#include "host_fs.h"

#include <cstdint>
#include <string>

namespace host {

struct CardSettings {
    std::string state_dir = "sim-state"; // the volumes live in <state_dir>/card/bkp and <state_dir>/card/ext
    uint64_t card_bytes = 4ull << 30;    // the whole card
    uint64_t backup_bytes = 524288ull * 512; // partition 1; the rest of the card is partition 2
    bool card_present = true;
    bool backup_mount_fails = false;   // /bkp holds no file system until it is formatted
    bool external_mount_fails = false; // /ext holds no file system until it is formatted
    // A folder laid onto /ext when the card is configured, as the factory fills a new card (the asset
    // pack, host_test::asset_pack_dir()). Files already on the card are kept. Empty: nothing is laid.
    std::string factory_content;
};

// Sets up the card; creates the volume folders that are missing (a fresh card comes partitioned and
// formatted) and lays settings.factory_content on /ext (a failure is reported on standard error).
void card_configure(const CardSettings& settings);

// Copies every file under `content_dir` that is missing below `ext_root` (same relative path), creating
// folders as needed; a file that exists is never overwritten. Returns the number of files copied, or -1
// with *error set when `content_dir` is not a folder or a copy fails (files copied before stay).
long card_lay_factory_content(const std::string& content_dir, const std::string& ext_root,
                              std::string* error);

// The volume of logical drive 0 (/bkp) or 1 (/ext).
HostVolume& card_volume(uint8_t drive);

} // namespace host

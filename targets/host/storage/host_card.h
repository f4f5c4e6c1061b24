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
};

// Sets up the card; creates the volume folders that are missing (a fresh card comes partitioned and
// formatted).
void card_configure(const CardSettings& settings);

// The volume of logical drive 0 (/bkp) or 1 (/ext).
HostVolume& card_volume(uint8_t drive);

} // namespace host

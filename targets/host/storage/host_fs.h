// SPDX-License-Identifier: Apache-2.0
#pragma once

// The host's card volumes: each volume is a folder of the host that behaves like a FAT volume on the card
// (see README.md in this folder for the rules). The storage service reaches a volume only through the
// FS_Api table of fs_api(), passing the HostVolume as the table's opaque volume state.
//
// A HostVolume is not thread-safe: only the storage thread (or a single-threaded test) may use it.

#include "storage_sd_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace host {

struct HostVolumeSettings {
    std::string root;                       // host folder holding the volume's files
    std::string prefix = "1:/";             // volume prefix text ("0:/" for the backup volume)
    uint64_t capacity_bytes = 256ull << 20; // size of the volume; rounded down to whole clusters
    uint16_t cluster_sectors = 8;           // sectors of 512 bytes per cluster
    SDFsType fs_type = FST_EXFAT;
    std::string label = "Korvel SD"; // at most 33 characters are reported
    // Card identity, as the hardware layer would report it.
    uint8_t manufacturer_id = 0x1b;
    std::string oem_id = "KV";          // 2 characters are reported
    std::string product_name = "VB032"; // 5 characters are reported
    uint8_t product_revision_major = 1;
    uint8_t product_revision_minor = 0;
    uint32_t product_serial_number = 0x4b0a5e11;
    uint8_t manufacturing_month = 6;
    uint16_t manufacturing_year = 2024;
    // Fault injection.
    bool card_present = true; // false: mount, format and info answer FSE_NOT_READY
    bool mount_fails = false; // true: the volume holds no file system; mount answers FSE_NOT_EXIST until a
                              // format builds a new one (format clears the flag)
};

class HostVolume {
  public:
    explicit HostVolume(HostVolumeSettings settings) : m_settings(std::move(settings)) {}
    HostVolume(const HostVolume&) = delete;
    HostVolume& operator=(const HostVolume&) = delete;

    HostVolumeSettings& settings() { return m_settings; }
    bool is_mounted() const { return m_mounted; }
    // Changes on every mount and unmount; per-open objects of an older generation are invalid.
    uint32_t generation() const { return m_generation; }

    // For the FS_Api entries.
    void set_mounted(bool mounted) {
        m_mounted = mounted;
        ++m_generation;
        m_used_clusters.reset();
    }
    // Clusters in use as last counted; kept up to date by the entries that change the folder, so a write
    // does not walk the whole folder.
    std::optional<uint64_t>& used_clusters() { return m_used_clusters; }

  private:
    HostVolumeSettings m_settings;
    bool m_mounted = false;
    uint32_t m_generation = 0;
    std::optional<uint64_t> m_used_clusters;
};

// The operation table of host volumes; its volume argument is a HostVolume*.
const FS_Api* fs_api();

} // namespace host

// SPDX-License-Identifier: Apache-2.0
// The device information list of the host board: the board's identity and the firmware's version record.

#include "kivo_hal_info.h"
#include "kivo_hal_version.h"

#include "core/check.h"

#include <array>
#include <string>
#include <vector>

namespace {

// The microcontroller's 96-bit unique id; the host board has one fixed id.
constexpr const char* kHardwareUid = "0043002B3133510938363530";
constexpr const char* kHardwareName = "VORN Bar";
constexpr const char* kHardwareModel = "STM32U5";

// Key parts are kept apart and joined with the caller's separator only when an entry is reported.
struct Entry {
    std::vector<const char*> key;
    std::string value;
};

} // namespace

void kivo_hal_info_get(KivoHalInfoCallback callback, char separator, void* context) {
    kivo_check(callback != nullptr);
    const Version* version = kivo_hal_version_get_firmware_version();
    // A build from a modified tree reports its commit hash with "-dirty" appended.
    std::string commit = version_get_githash(version);
    if (version_get_dirty_flag(version)) {
        commit += "-dirty";
    }
    // Numeric fields are turned into text: the target through std::to_string, and the format as
    // major.minor, so a major of 1 and a minor of 2 give "1.2".
    const std::array<Entry, 10> entries = {{
        {{"u5", "hardware", "name"}, kHardwareName},
        {{"u5", "hardware", "model"}, kHardwareModel},
        {{"u5", "hardware", "uid"}, kHardwareUid},
        {{"u5", "firmware", "version"}, version_get_version(version)},
        {{"u5", "firmware", "commit"}, commit},
        {{"u5", "firmware", "branch"}, version_get_gitbranch(version)},
        {{"u5", "firmware", "build_date"}, version_get_builddate(version)},
        {{"u5", "firmware", "target"}, std::to_string(version_get_target(version))},
        {{"u5", "firmware", "origin"}, version_get_firmware_origin(version)},
        {{"u5", "firmware", "format"}, std::to_string(version->major) + "." + std::to_string(version->minor)},
    }};
    // The separator goes only between parts: with '.' the first entry's key becomes
    // "u5.hardware.name", with no leading or trailing separator.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string key;
        for (const char* part : entries[i].key) {
            if (!key.empty()) {
                key += separator;
            }
            key += part;
        }
        // The third argument is true only for the tenth and last entry, which tells the callback
        // that the list ends; both strings live only until the next iteration.
        callback(key.c_str(), entries[i].value.c_str(), i + 1 == entries.size(), context);
    }
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The microcontroller's internal storage for the device key. In the simulator the key lives in a file of the
// state folder (<state>/device_key.bin, readable by its owner only), beside the backup registers and apart
// from the card's folders; unattached (tests) it lives in memory. Either way it is made from random bytes
// the first time it is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace host {

class DeviceKeyStore {
  public:
    static constexpr size_t kSize = 32;
    using Key = std::array<uint8_t, kSize>;

    // Empty path: memory only. The key is (re)loaded at the next read.
    void attach(const std::string& path);
    // The key, made and stored on first use; nothing when the file can be neither read nor written. A file
    // of the wrong size counts as no key (a fresh one replaces it).
    std::optional<Key> read();
    // Tests: replace the key (kept in memory, and in the attached file if any).
    void set_for_test(const Key& key);

  private:
    bool store(const Key& key) const;

    std::mutex m_mutex;
    std::string m_path;
    std::optional<Key> m_key;
};

DeviceKeyStore& device_key_store();

} // namespace host

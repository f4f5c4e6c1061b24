// SPDX-License-Identifier: Apache-2.0
#pragma once

// The RTC's battery-backed backup registers: 32 words that survive a reset. In the simulator they live in a
// file of the state folder (written through on every change); in tests they live in memory.

#include <array>
#include <cstdint>
#include <string>

namespace host {

class BackupRegisters {
  public:
    static constexpr size_t kWords = 32;

    // Empty path: memory only.
    void attach(const std::string& path);
    uint32_t read(size_t index) const;
    void write(size_t index, uint32_t value);
    void clear();

  private:
    void store() const;

    std::array<uint32_t, kWords> m_words{};
    std::string m_path;
};

BackupRegisters& backup_registers();

} // namespace host

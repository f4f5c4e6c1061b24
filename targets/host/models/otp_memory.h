// SPDX-License-Identifier: Apache-2.0
#pragma once

// The flash's one-time-programmable area: 256 bytes that read 0xFF until programmed. Programming may only
// clear bits; a request that would set a cleared bit is refused whole. In the simulator the area lives in a
// file of the state folder (written through on every change); unattached it lives in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace host {

class OtpMemory {
  public:
    static constexpr size_t kSize = 256;

    enum class Result : uint8_t { Ok, OutOfRange, AlreadyProgrammed, WriteFailed };

    // Empty path: memory only. A missing or short file reads as unprogrammed where it has no bytes.
    void attach(const std::string& path);
    void read(size_t offset, uint8_t* data, size_t size) const;
    Result program(size_t offset, const uint8_t* data, size_t size);
    // A fresh part: every byte 0xFF (the attached file is rewritten).
    void erase_for_test();

  private:
    bool store() const;

    mutable std::mutex m_mutex;
    std::array<uint8_t, kSize> m_bytes = filled();
    std::string m_path;

    static std::array<uint8_t, kSize> filled() {
        std::array<uint8_t, kSize> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }
};

OtpMemory& otp_memory();

} // namespace host

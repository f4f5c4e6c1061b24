// SPDX-License-Identifier: Apache-2.0
#include "otp_memory.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace host {

// The contents are reset to all 0xFF before the file is read, so nothing carries over from an
// earlier attachment. A missing file leaves every byte unprogrammed, and a short one does so past
// its end.
void OtpMemory::attach(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_bytes = filled();
    if (path.empty()) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (in) {
        in.read(reinterpret_cast<char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    }
}

void OtpMemory::read(size_t offset, uint8_t* data, size_t size) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The range is tested by subtraction so that offset + size cannot wrap. With offset 200, a
    // size of 56 is accepted and 57 refused. A refused read leaves data untouched.
    if (offset > kSize || size > kSize - offset) {
        return;
    }
    std::memcpy(data, m_bytes.data() + offset, size);
}

OtpMemory::Result OtpMemory::program(size_t offset, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (offset > kSize || size > kSize - offset) {
        return Result::OutOfRange;
    }
    for (size_t i = 0; i < size; ++i) {
        // A bit set in data but clear in memory would have to go back to 1. For memory 0xF0, data
        // 0x0F is refused and 0x30 is accepted. The whole range is checked before anything
        // changes, so a refusal is whole.
        if ((data[i] & ~m_bytes[offset + i]) != 0) {
            return Result::AlreadyProgrammed;
        }
    }
    // The earlier contents are kept so that a failed store rolls memory back to match the file.
    const std::array<uint8_t, kSize> before = m_bytes;
    std::memcpy(m_bytes.data() + offset, data, size);
    if (!store()) {
        m_bytes = before;
        return Result::WriteFailed;
    }
    return Result::Ok;
}

void OtpMemory::erase_for_test() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed store is ignored here. The memory still reads as erased.
    m_bytes = filled();
    (void)store();
}

bool OtpMemory::store() const {
    if (m_path.empty()) {
        return true;
    }
    // Write aside, then replace: a simulator killed mid-write must not leave a half-programmed area.
    const std::string temp = m_path + ".tmp";
    {
        // The stream closes at the end of this block, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_bytes.data()),
                  static_cast<std::streamsize>(m_bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(temp.c_str(), m_path.c_str()) == 0;
}

OtpMemory& otp_memory() {
    // A function-local static, constructed on first use; construction is thread-safe since C++11.
    static OtpMemory memory;
    return memory;
}

} // namespace host

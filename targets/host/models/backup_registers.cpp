// SPDX-License-Identifier: Apache-2.0
#include "backup_registers.h"

#include <cstdio>
#include <fstream>

namespace host {

// Keeps the 32 backup words in memory and, when a path is attached, mirrors them to that file.
// attach zeroes the words, then loads from the file if it opens. read returns 0 and write does
// nothing for an index past the last word. Every write or clear stores the whole array to a
// temporary file, then renames it over the path.
void BackupRegisters::attach(const std::string& path) {
    m_path = path;
    m_words.fill(0);
    if (path.empty()) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (in) {
        in.read(reinterpret_cast<char*>(m_words.data()), sizeof(m_words));
    }
}

uint32_t BackupRegisters::read(size_t index) const {
    return index < kWords ? m_words[index] : 0;
}

void BackupRegisters::write(size_t index, uint32_t value) {
    if (index >= kWords) {
        return;
    }
    m_words[index] = value;
    store();
}

void BackupRegisters::clear() {
    m_words.fill(0);
    store();
}

void BackupRegisters::store() const {
    if (m_path.empty()) {
        return;
    }
    // Write aside, then replace: a simulator killed mid-write must not leave half a record.
    const std::string temp = m_path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_words.data()), sizeof(m_words));
    }
    std::rename(temp.c_str(), m_path.c_str());
}

BackupRegisters& backup_registers() {
    static BackupRegisters registers;
    return registers;
}

} // namespace host

// SPDX-License-Identifier: Apache-2.0
#include "output_pins.h"

namespace host {

// Runs without the lock, since kNames is constant. The position found indexes both m_levels and
// m_writes.
std::optional<size_t> OutputPins::index_of(const std::string& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) {
            return i;
        }
    }
    return std::nullopt;
}

// An unknown name is rejected before the lock is taken. Every write counts even when the level
// does not change, so writing low twice gives 2.
bool OutputPins::write(const std::string& name, bool level) {
    const std::optional<size_t> index = index_of(name);
    if (!index) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_levels[*index] = level;
    ++m_writes[*index];
    return true;
}

std::optional<bool> OutputPins::level(const std::string& name) const {
    const std::optional<size_t> index = index_of(name);
    if (!index) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_levels[*index];
}

unsigned OutputPins::writes(const std::string& name) const {
    const std::optional<size_t> index = index_of(name);
    if (!index) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes[*index];
}

// Both arrays are reset under one lock, so a reader never sees levels cleared while counts are
// not.
void OutputPins::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_levels.fill(false);
    m_writes.fill(0);
}

OutputPins& output_pins() {
    // The board's single set of pins.
    static OutputPins pins;
    return pins;
}

} // namespace host

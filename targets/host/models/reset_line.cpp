// SPDX-License-Identifier: Apache-2.0
#include "reset_line.h"

namespace host {

// The count adds up pulses, but boot_loader keeps only the latest pulse's flag. The peer is copied
// under the lock and notified after releasing it.
void ResetLine::device_pulse(bool boot_loader) {
    std::shared_ptr<ModelWaker> peer;
    {
        std::lock_guard lock(m_mutex);
        ++m_pulses.count;
        m_pulses.boot_loader = boot_loader;
        peer = m_peer;
    }
    if (peer) {
        peer->notify();
    }
}

void ResetLine::peer_attach(std::shared_ptr<ModelWaker> waker) {
    std::lock_guard lock(m_mutex);
    m_peer = std::move(waker);
    // A new peer starts with no pulses, so earlier ones are not reported to it.
    m_pulses = {};
}

void ResetLine::peer_detach() {
    std::lock_guard lock(m_mutex);
    m_peer.reset();
}

ResetLine::Pulses ResetLine::peer_take() {
    std::lock_guard lock(m_mutex);
    // The pulses are taken and cleared under one lock, so none is lost between calls.
    const Pulses pulses = m_pulses;
    m_pulses = {};
    return pulses;
}

} // namespace host

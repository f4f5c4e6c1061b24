// SPDX-License-Identifier: Apache-2.0
#include "open_drain_line.h"

#include <kern/kern.h>

namespace host {

namespace {
// A pin callback and its context, copied under the lock so that after_change can release the lock
// before the interrupt runs.
struct Edge {
    OpenDrainLine::Callback callback;
    void* context;
};

// Adapts kern::isr_run's function-and-pointer form to the pin callback, which takes only its own
// context.
void run_edge(void* arg) {
    const auto* edge = static_cast<const Edge*>(arg);
    edge->callback(edge->context);
}
} // namespace

bool OpenDrainLine::device_pulls_low_locked() const {
    // Only the two output modes drive the line. In input and interrupt modes the device never
    // pulls it low, whatever level was last written.
    const bool output = m_mode == PinMode::OutputPushPull || m_mode == PinMode::OutputOpenDrain;
    return output && !m_device_output_high;
}

// Called with the lock held; returns with it released.
void OpenDrainLine::after_change(bool before, bool by_device, std::unique_lock<std::mutex>& lock) {
    const bool after = level_locked();
    Edge edge{nullptr, nullptr};
    std::shared_ptr<ModelWaker> peer;
    // Only a change of the combined level is an edge. If the device releases while the peer still
    // pulls low, the line stays low and nothing is reported.
    if (before != after) {
        const bool fall = before && !after;
        // Only falls the device causes are counted and passed to the co-processor, so the peer is
        // never told about its own pulls.
        if (fall && by_device) {
            ++m_device_falls;
            peer = m_peer;
        }
        const bool wanted = m_mode == PinMode::InterruptBoth || (fall && m_mode == PinMode::InterruptFall) ||
                            (!fall && m_mode == PinMode::InterruptRise);
        // The device's interrupt runs only for edges the peer causes. A device that moves the line
        // through its own pin never interrupts itself.
        if (wanted && !by_device && m_callback != nullptr) {
            edge = {m_callback, m_context};
        }
    }
    // The lock is released before the peer is notified and the callback runs, so either can call
    // back into the line (level, peer_pull) without blocking on this non-recursive mutex.
    lock.unlock();
    if (peer) {
        peer->notify();
    }
    if (edge.callback != nullptr) {
        kern::isr_run(m_irq, "EXTI", run_edge, &edge);
    }
}

void OpenDrainLine::device_set_mode(PinMode mode) {
    std::unique_lock lock(m_mutex);
    const bool before = level_locked();
    m_mode = mode;
    // A mode change alone can move the line. Switching to an output mode after writing low pulls
    // it low at once.
    m_device_low = device_pulls_low_locked();
    after_change(before, true, lock);
}

void OpenDrainLine::device_write(bool high) {
    std::unique_lock lock(m_mutex);
    const bool before = level_locked();
    m_device_output_high = high;
    m_device_low = device_pulls_low_locked();
    after_change(before, true, lock);
}

bool OpenDrainLine::level() {
    std::lock_guard lock(m_mutex);
    return level_locked();
}

bool OpenDrainLine::device_attach(Callback callback, void* context) {
    std::lock_guard lock(m_mutex);
    if (m_callback != nullptr) {
        return false;
    }
    m_callback = callback;
    m_context = context;
    return true;
}

void OpenDrainLine::device_detach() {
    std::lock_guard lock(m_mutex);
    m_callback = nullptr;
    m_context = nullptr;
}

// The callback is cleared before after_change runs, so the release at reset never runs the
// device's interrupt. As a device-side change, the release is not counted as a fall either.
void OpenDrainLine::device_reset() {
    std::unique_lock lock(m_mutex);
    const bool before = level_locked();
    m_mode = PinMode::Input;
    m_device_output_high = true;
    m_device_low = false;
    m_callback = nullptr;
    m_context = nullptr;
    after_change(before, true, lock);
}

// The peer starts released with a fresh fall count. This is set without after_change, so no edge
// is reported for it.
void OpenDrainLine::peer_attach(std::shared_ptr<ModelWaker> waker) {
    std::lock_guard lock(m_mutex);
    m_peer = std::move(waker);
    m_peer_low = false;
    m_device_falls = 0;
}

void OpenDrainLine::peer_detach() {
    std::unique_lock lock(m_mutex);
    // The peer is dropped first, so releasing its pull wakes no one. Being a peer-side change, a
    // resulting rise can still run the device's interrupt.
    m_peer.reset();
    const bool before = level_locked();
    m_peer_low = false;
    after_change(before, false, lock);
}

void OpenDrainLine::peer_pull(bool low) {
    std::unique_lock lock(m_mutex);
    const bool before = level_locked();
    m_peer_low = low;
    after_change(before, false, lock);
}

// The count is read and zeroed under one lock, so no fall between calls is lost or counted twice.
uint32_t OpenDrainLine::peer_take_device_falls() {
    std::lock_guard lock(m_mutex);
    const uint32_t falls = m_device_falls;
    m_device_falls = 0;
    return falls;
}

} // namespace host

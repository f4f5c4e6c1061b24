// SPDX-License-Identifier: Apache-2.0
#include "panel_view.h"

namespace host {

void PanelView::set_front(const FrontPicture& picture) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An identical picture returns early. The change count therefore moves only on a real
        // difference, and waiters are not woken for nothing.
        if (picture == m_front) {
            return;
        }
        m_front = picture;
        ++m_changes;
    }
    // The notification comes after the lock is released, so woken waiters do not block at once on
    // the mutex.
    m_changed.notify_all();
}

void PanelView::set_back(const BackPicture& picture) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (picture == m_back) {
            return;
        }
        m_back = picture;
        ++m_changes;
    }
    m_changed.notify_all();
}

FrontPicture PanelView::front() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_front;
}

BackPicture PanelView::back() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_back;
}

uint64_t PanelView::changes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
}

uint64_t PanelView::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate guards against spurious wakeups. The count is returned either way, so a caller
    // with seen 5 that gets 5 back knows the timeout passed.
    m_changed.wait_for(lock, timeout, [&] { return m_changes != seen; });
    return m_changes;
}

void PanelView::reset() {
    // This goes through the setters, so the count moves only for a picture that was not already
    // black. The two pictures are cleared one after the other, not together.
    set_front(FrontPicture{});
    set_back(BackPicture{});
}

PanelView& panel_view() {
    static PanelView view;
    return view;
}

} // namespace host

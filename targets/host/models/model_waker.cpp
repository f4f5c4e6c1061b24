// SPDX-License-Identifier: Apache-2.0
#include "model_waker.h"

#include <kern/kern.h>

namespace host {

ModelWaker::~ModelWaker() {
    release();
}

void ModelWaker::notify() {
    std::lock_guard lock(m_mutex);
    m_pending = true;
    if (!m_busy && !m_closed) {
        // Counted before the owner runs: the notifier is busy now, so the clock cannot move in between.
        m_busy = true;
        kern::host_busy_begin();
    }
    m_cv.notify_one();
}

bool ModelWaker::wait() {
    std::unique_lock lock(m_mutex);
    while (!m_pending && !m_closed) {
        if (m_busy) {
            m_busy = false;
            kern::host_busy_end();
        }
        m_cv.wait(lock);
    }
    m_pending = false;
    return !m_closed;
}

void ModelWaker::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_cv.notify_all();
}

void ModelWaker::release() {
    std::lock_guard lock(m_mutex);
    if (m_busy) {
        m_busy = false;
        kern::host_busy_end();
    }
}

} // namespace host

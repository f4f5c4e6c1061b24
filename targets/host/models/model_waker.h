// SPDX-License-Identifier: Apache-2.0
#pragma once

// The wake-up of one model thread, with the virtual clock's busy count handed over. A model thread
// counts as busy from the moment something gives it work (notify) until it waits again, so the clock
// never jumps past work that was handed to a model but not yet done. A thread that waits here without a
// notify pending counts as idle.
//
// A waker must not hold a busy count across kern::init: its owner closes it within the device run.

#include <condition_variable>
#include <mutex>

namespace host {

class ModelWaker {
  public:
    ModelWaker() = default;
    ModelWaker(const ModelWaker&) = delete;
    ModelWaker& operator=(const ModelWaker&) = delete;
    ~ModelWaker();

    // From any thread or interrupt: the owner's next wait() returns at once.
    void notify();
    // Owner thread only: returns after a notify (at once when one came since the last return), the owner
    // counting as busy; false once the waker is closed.
    bool wait();
    // From any thread: wait() returns false from now on.
    void close();
    // Owner thread, when it stops for good: it no longer counts as busy.
    void release();

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;
    bool m_busy = false; // holds one count of the kernel's busy contexts
    bool m_closed = false;
};

} // namespace host

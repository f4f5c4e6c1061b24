// SPDX-License-Identifier: Apache-2.0
#pragma once

// A device thread that runs a lambda, and a lambda run as a simulated interrupt: the other contexts that
// the core runtime tests act from.

#include "core/kernel.h"
#include "core/thread.h"

#include <kern/kern.h>

#include <functional>
#include <utility>

namespace core_test {

class TestThread {
  public:
    TestThread(const char* name, std::function<void()> body) : m_body(std::move(body)) {
        m_thread = kivo_thread_alloc_ex(name, 2048, run_body, &m_body);
        kivo_thread_start(m_thread);
    }
    ~TestThread() { join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // Waits until the body has returned and frees the thread.
    void join() {
        if (m_thread != nullptr) {
            kivo_thread_join(m_thread);
            kivo_thread_free(m_thread);
            m_thread = nullptr;
        }
    }
    // Waits at most `ticks` for the body to return. A thread still running then is left to the device's
    // shut-down, and this object forgets it.
    bool join_within(uint32_t ticks) {
        for (uint32_t waited = 0; kivo_thread_get_state(m_thread) != KivoThreadStateStopped; ++waited) {
            if (waited == ticks) {
                m_thread = nullptr;
                return false;
            }
            kivo_delay_tick(1);
        }
        join();
        return true;
    }
    KivoThread* thread() const { return m_thread; }

  private:
    static int32_t run_body(void* context) {
        (*static_cast<std::function<void()>*>(context))();
        return 0;
    }

    std::function<void()> m_body;
    KivoThread* m_thread = nullptr;
};

inline void as_interrupt(const std::function<void()>& body) {
    kern::isr_run(
        42, "TestIrq", [](void* arg) { (*static_cast<const std::function<void()>*>(arg))(); },
        const_cast<std::function<void()>*>(&body));
}

} // namespace core_test

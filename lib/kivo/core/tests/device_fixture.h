// SPDX-License-Identifier: Apache-2.0
#pragma once

// Small helpers for tests that run on the simulated device (host_test::run_device): helper threads and
// simulated interrupts.

#include "core/kernel.h"
#include "core/thread.h"

#include <device_test.h>
#include <gtest/gtest.h>
#include <host/halt.h>
#include <kern/kern.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace device_fixture {

// Runs `body` as interrupt `irq` of the calling context; `name` may be null.
inline void run_as_interrupt(const std::function<void()>& body, const char* name = "TestIrq",
                             uint32_t irq = 42) {
    kern::isr_run(
        irq, name, [](void* arg) { (*static_cast<const std::function<void()>*>(arg))(); },
        const_cast<std::function<void()>*>(&body));
}

// A device thread that runs `body` from construction; the destructor joins and frees it.
class HelperThread {
  public:
    HelperThread(const char* name, std::function<void()> body,
                 KivoThreadPriority priority = KivoThreadPriorityNormal)
        : m_body(std::move(body)) {
        m_thread = kivo_thread_alloc_ex(name, 2048, run_body, &m_body);
        kivo_thread_set_priority(m_thread, priority);
        kivo_thread_start(m_thread);
    }
    ~HelperThread() { join(); }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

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
    KivoThreadId id() const { return kivo_thread_get_id(m_thread); }

  private:
    static int32_t run_body(void* context) {
        (*static_cast<std::function<void()>*>(context))();
        return 0;
    }

    std::function<void()> m_body;
    KivoThread* m_thread = nullptr;
};

// One misuse of an interface: its body runs on a fresh device and must crash with `crash` (a pattern of
// the crash line).
struct MisuseCase {
    const char* name;
    void (*body)();
    const char* crash;
};

inline void PrintTo(const MisuseCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string misuse_case_name(const testing::TestParamInfo<MisuseCase>& info) {
    return info.param.name;
}

} // namespace device_fixture

// A death test per case of `cases` (an array of device_fixture::MisuseCase).
#define DEVICE_MISUSE_TESTS(suite, cases)                                                                    \
    class suite : public testing::TestWithParam<device_fixture::MisuseCase> {};                              \
    TEST_P(suite, Misuse_Crashes) {                                                                          \
        EXPECT_EXIT(host_test::run_device(GetParam().body), testing::ExitedWithCode(host::kCrashExitStatus), \
                    GetParam().crash);                                                                       \
    }                                                                                                        \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::ValuesIn(cases), device_fixture::misuse_case_name)

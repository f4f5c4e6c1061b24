// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <kern/kern.h>

#include <functional>

namespace kern_test {

// Runs `body` as a task of priority `priority` on a fresh kernel and returns when it has finished and the
// scheduler has been torn down.
inline void run(kern::Clock clock, std::function<void()> body, uint32_t priority = 16) {
    kern::init({.clock = clock});
    static std::function<void()>* current;
    current = &body;
    kern::Task task{};
    kern::task_create(
        &task, "test", priority, 4096,
        [](void*) {
            (*current)();
            kern::end_scheduler();
            kern::task_suspend(nullptr);
        },
        nullptr);
    kern::start_scheduler();
}

inline void run_virtual(std::function<void()> body) {
    run(kern::Clock::Virtual, std::move(body));
}

} // namespace kern_test

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a piece of a test in the network stack's thread and waits until it has run, as firmware hands work
// to the stack.

#include "net_tcp.h"

#include "core/semaphore.h"

#include <gtest/gtest.h>

#include <functional>

namespace net_test {

inline void in_stack(const std::function<void()>& fn) {
    struct Job {
        const std::function<void()>* fn;
        KivoSemaphore* done;
    } job{&fn, kivo_semaphore_alloc(1, 0)};
    ASSERT_EQ(net_tcpip_callback(
                  [](void* context) {
                      auto* j = static_cast<Job*>(context);
                      (*j->fn)();
                      kivo_semaphore_release(j->done);
                  },
                  &job),
              NetErrOk);
    kivo_semaphore_acquire(job.done, KivoWaitForever);
    kivo_semaphore_free(job.done);
}

} // namespace net_test

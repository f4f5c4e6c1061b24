// SPDX-License-Identifier: Apache-2.0
// The real-time clock: the host's wall clock when the device started, advanced by the kernel's clock, so
// that it moves with virtual time too.

#include "kivo_hal_rtc.h"

#include <kern/kern.h>

#include <atomic>
#include <ctime>

namespace {
std::atomic<int64_t> g_epoch{-1}; // wall-clock seconds at tick 0
}

uint32_t kivo_hal_rtc_get_timestamp(void) {
    int64_t epoch = g_epoch.load(std::memory_order_relaxed);
    if (epoch < 0) {
        int64_t expected = -1;
        const int64_t now =
            static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(kern::tick_count64() / 1000);
        g_epoch.compare_exchange_strong(expected, now);
        epoch = g_epoch.load(std::memory_order_relaxed);
    }
    return static_cast<uint32_t>(epoch + static_cast<int64_t>(kern::tick_count64() / 1000));
}

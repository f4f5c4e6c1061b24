// SPDX-License-Identifier: Apache-2.0
#include "core/thread.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Pair {
    int tag;
};
Pair g_a{1};
Pair g_b{2};

// Each callback only ever belongs with its own context: any other pairing is a torn read.
bool callback_a(uint32_t, void*, void* context) {
    return context == &g_a;
}
bool callback_b(uint32_t, void*, void* context) {
    return context == &g_b;
}

std::atomic<bool> g_swapping{true};

int32_t swapper(void*) {
    KivoThread* self = kivo_thread_get_current();
    for (int i = 0; i < 20000; ++i) {
        kivo_thread_set_signal_callback(self, callback_a, &g_a);
        kivo_thread_set_signal_callback(self, callback_b, &g_b);
    }
    g_swapping = false;
    return 0;
}

} // namespace

// GIVEN a running thread that keeps swapping its signal callback and context
// WHEN another thread signals it all the while
// THEN every call sees a callback with its own context (ThreadSanitizer also watches the pair)
TEST(KivoThreadSignal, CallbackAndContext_AreNeverSeenTorn_WhileTheThreadSwapsThem) {
    int torn = 0;
    int calls = 0;
    g_swapping = true;
    host_test::run_device([&] {
        KivoThread* thread = kivo_thread_alloc_ex("swapper", 2048, swapper, nullptr);
        kivo_thread_set_signal_callback(thread, callback_a, &g_a);
        kivo_thread_start(thread);
        while (g_swapping) {
            ++calls;
            if (!kivo_thread_signal(thread, KivoSignalCustom, nullptr)) {
                ++torn;
            }
        }
        kivo_thread_join(thread);
        kivo_thread_free(thread);
    });
    EXPECT_GT(calls, 0);
    EXPECT_EQ(torn, 0);
}

// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "core/thread.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <vector>

using host_test::run_device;

namespace {
// Global store for every state the callback reports. It is cleared at the start of the test
// because it outlives each test.
std::vector<KivoThreadState> g_states;
void record_state(KivoThread*, KivoThreadState state, void*) {
    g_states.push_back(state);
}
} // namespace

// The body returns 5, which becomes the return code read after the join. Each run reports four
// states in order: Starting, Running, Stopping, Stopped. Restarting the same object repeats them,
// so two runs give eight entries.
TEST(KivoThreadLifecycle, ReturnCodeAndStates_AfterJoin) {
    g_states.clear();
    int32_t code = 0;
    KivoThreadState final_state = KivoThreadStateRunning;
    run_device([&] {
        KivoThread* thread = kivo_thread_alloc_ex(
            "five", 1024, [](void*) -> int32_t { return 5; }, nullptr);
        kivo_thread_set_state_callback(thread, record_state);
        kivo_thread_start(thread);
        EXPECT_TRUE(kivo_thread_join(thread));
        final_state = kivo_thread_get_state(thread);
        code = kivo_thread_get_return_code(thread);
        // A stopped thread may run again with the same object.
        kivo_thread_start(thread);
        // The second run's return code and state are not checked; only its four recorded states
        // are.
        kivo_thread_join(thread);
        kivo_thread_free(thread);
    });
    EXPECT_EQ(final_state, KivoThreadStateStopped);
    EXPECT_EQ(code, 5);
    const std::vector<KivoThreadState> one_run = {KivoThreadStateStarting, KivoThreadStateRunning,
                                                  KivoThreadStateStopping, KivoThreadStateStopped};
    std::vector<KivoThreadState> two_runs = one_run;
    two_runs.insert(two_runs.end(), one_run.begin(), one_run.end());
    EXPECT_EQ(g_states, two_runs);
}

// A delay of 1 ms takes 2 ticks, one more than the requested count. A delay of 0 ms returns with
// no tick passing. `waited_0` starts at 99 so a delay that never ran cannot pass.
TEST(KivoThreadLifecycle, DelayMs_WaitsOneTickMore) {
    uint32_t waited_1 = 0, waited_0 = 99;
    run_device([&] {
        uint32_t t0 = kivo_get_tick();
        kivo_delay_ms(1);
        waited_1 = kivo_get_tick() - t0;
        t0 = kivo_get_tick();
        kivo_delay_ms(0);
        waited_0 = kivo_get_tick() - t0;
    });
    EXPECT_EQ(waited_1, 2u);
    EXPECT_EQ(waited_0, 0u);
}

// The thread's own state callback calls start while the thread is Stopping, which fails a
// kivo_check. The crash is tagged with the thread's name "t", which shows the callback ran in that
// thread's context.
TEST(KivoThreadLifecycleDeathTest, StartWhileStopping_Crashes) {
    EXPECT_EXIT(run_device([] {
                    KivoThread* thread = kivo_thread_alloc_ex(
                        "t", 1024, [](void*) -> int32_t { return 0; }, nullptr);
                    kivo_thread_set_state_callback(thread, [](KivoThread* t, KivoThreadState state, void*) {
                        if (state == KivoThreadStateStopping) {
                            kivo_thread_start(t);
                        }
                    });
                    kivo_thread_start(thread);
                    kivo_thread_join(thread);
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[t\\] kivo_check failed");
}

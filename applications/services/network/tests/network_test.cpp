// SPDX-License-Identifier: Apache-2.0
// The start-up hook publishes "network" only once the stack's thread runs; the per-thread semaphore.

#include "network.h"

#include "applications_entries.h"

#include "core/kernel.h"
#include "core/record.h"
#include "core/thread.h"

#include <host/net_stack.h>
#include <net/net_thread.h>

#include <device_test.h>
#include <gtest/gtest.h>

namespace {

constexpr int kCrashed = 86;

int32_t run_hook(void*) {
    network_on_system_start();
    return 0;
}

TEST(Network, StartHook_CreatesTheRecordOnlyOnceTheStackRuns) {
    host_test::run_device([] {
        // GIVEN the hook started before the stack
        KivoThread* hook = kivo_thread_alloc_ex("Hook thread", 2048, run_hook, nullptr);
        kivo_thread_start(hook);
        kivo_delay_ms(500);
        EXPECT_NE(kivo_thread_get_state(hook), KivoThreadStateStopped);

        // WHEN the stack starts THEN the record appears and the hook ends
        host::net::start();
        EXPECT_NE(kivo_record_open(RECORD_NETWORK), nullptr);
        kivo_record_close(RECORD_NETWORK);
        EXPECT_TRUE(kivo_thread_join(hook));
        kivo_thread_free(hook);
        host::net::stop();
    });
    EXPECT_NE(host_test::device_log().find("Waiting for the network stack"), std::string::npos);
}

TEST(Network, ThreadSemaphore_IsPerThreadAndGivenOnce) {
    host_test::run_device([] {
        EXPECT_EQ(net_thread_semaphore(), nullptr);
        network_init_current_thread();
        EXPECT_NE(net_thread_semaphore(), nullptr);
        network_deinit_current_thread();
        EXPECT_EQ(net_thread_semaphore(), nullptr);
    });
    EXPECT_EXIT(host_test::run_device([] {
                    network_init_current_thread();
                    network_init_current_thread();
                }),
                testing::ExitedWithCode(kCrashed), "network thread initialised twice");
}

} // namespace

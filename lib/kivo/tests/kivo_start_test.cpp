// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"
#include "kivo.h"

#include <device_test.h>
#include <host/halt.h>
#include <kern/kern.h>

#include <gtest/gtest.h>

using host_test::run_device;

// run_device bodies run with the scheduler already started, so check_start_context fails its
// scheduler check and kivo_check crashes with the test tag.
TEST(KivoStartDeathTest, StartInTheWrongContext_Crashes) {
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"init once the scheduler runs", [] { kivo_init(); }},
        {"run once the scheduler runs", [] { kivo_run(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_device(c.body), testing::ExitedWithCode(host::kCrashExitStatus),
                    "\\[CRASH\\]\\[test\\] kivo_check failed");
    }
}

TEST(KivoStartDeathTest, KernelAssertion_EndsInTheCrashReport) {
    // Waiting with interrupts masked breaks the kernel's rules.
    EXPECT_EXIT(run_device([] {
                    KIVO_CRITICAL_ENTER();
                    // The delay trips the kernel assertion; the expected text is the message
                    // kernel_assertion passes to kivo_crash, not the kernel's own report.
                    kern::delay(1);
                    KIVO_CRITICAL_EXIT();
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] FreeRTOS Assert");
}

// SPDX-License-Identifier: Apache-2.0
#include "core/kernel.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

using device_fixture::run_as_interrupt;
using host_test::run_device;

// Each case pairs a requested delay near the top of the 32-bit range with the tick difference the
// test expects. The difference is taken by unsigned 32-bit subtraction, so it stays correct even
// when the tick counter wraps past zero during such a long wait.
TEST(KivoKernelDelay, DelayMs_TheThreeLargestValuesWaitExactlyMsTicks) {
    struct Case {
        uint32_t ms;
        uint32_t ticks;
    };
    const Case cases[] = {
        {0xFFFFFFFC, 0xFFFFFFFD},
        {0xFFFFFFFD, 0xFFFFFFFD},
        {0xFFFFFFFE, 0xFFFFFFFE},
    };
    run_device([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.ms);
            const uint32_t t0 = kivo_get_tick();
            kivo_delay_ms(c.ms);
            EXPECT_EQ(kivo_get_tick() - t0, c.ticks);
        }
    });
}

// Both differences are copied out of the device lambdas and only checked after run_device returns.
// In an interrupt and under a critical section, the test expects kivo_delay_ms to still advance
// the tick by exactly the requested count: 3 in the interrupt and 4 in the critical section.
TEST(KivoKernelDelay, DelayMs_SpinsExactlyMsInInterruptsAndCriticalSections) {
    uint32_t in_isr = 0;
    uint32_t in_critical = 0;
    run_device([&] {
        run_as_interrupt([&] {
            const uint32_t t0 = kivo_get_tick();
            kivo_delay_ms(3);
            in_isr = kivo_get_tick() - t0;
        });
        KIVO_CRITICAL_ENTER();
        const uint32_t t0 = kivo_get_tick();
        kivo_delay_ms(4);
        in_critical = kivo_get_tick() - t0;
        KIVO_CRITICAL_EXIT();
    });
    EXPECT_EQ(in_isr, 3u);
    EXPECT_EQ(in_critical, 4u);
}

TEST(KivoKernel, IsIrqOrMasked_InInterruptsAndNestedCriticalSections) {
    run_device([] {
        EXPECT_TRUE(kivo_kernel_is_running());
        EXPECT_FALSE(kivo_kernel_is_irq_or_masked());
        {
            KIVO_CRITICAL_ENTER();
            EXPECT_TRUE(kivo_kernel_is_irq_or_masked());
            // The raw enter/exit pair nests inside the macro pair. Leaving this inner section
            // hands back the state saved on entry, so it must not unmask while the outer section
            // is still open, as the next check shows.
            const __KivoCriticalInfo inner = __kivo_critical_enter();
            __kivo_critical_exit(inner);
            // Still inside the outer section.
            EXPECT_TRUE(kivo_kernel_is_irq_or_masked());
            KIVO_CRITICAL_EXIT();
        }
        EXPECT_FALSE(kivo_kernel_is_irq_or_masked());
        run_as_interrupt([] { EXPECT_TRUE(kivo_kernel_is_irq_or_masked()); });
    });
}

// Unlike kivo_delay_ms above, kivo_delay_tick is expected to end the process in both contexts. The
// crash prefix names the context: "ISR TestIrq" inside the interrupt, "test" for the critical
// section on the test thread.
TEST(KivoKernelDeathTest, DelayTick_CrashesInInterruptsAndCriticalSections) {
    EXPECT_EXIT(run_device([] { run_as_interrupt([] { kivo_delay_tick(1); }); }),
                testing::ExitedWithCode(host::kCrashExitStatus),
                "\\[CRASH\\]\\[ISR TestIrq\\] kivo_check failed");
    EXPECT_EXIT(run_device([] {
                    KIVO_CRITICAL_ENTER();
                    kivo_delay_tick(1);
                    KIVO_CRITICAL_EXIT();
                }),
                testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] kivo_check failed");
}

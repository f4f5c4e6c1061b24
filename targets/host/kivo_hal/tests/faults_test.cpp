// SPDX-License-Identifier: Apache-2.0
#include <device_test.h>
#include <host/faults.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer its own fault handlers would produce different output, so these tests are
// skipped.
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers handle fault signals themselves"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

namespace {
// volatile forces the null read and the zero divisor to happen at run time.
volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
} // namespace

// The handlers are installed inside the death-test child, so only that process runs them; the
// expected output is the crash exit status and the AbortHandler tag.
TEST(HostFaultsDeathTest, Abort_CrashesWithAbortHandler) {
    SKIP_UNDER_SANITIZERS();
    EXPECT_EXIT(
        {
            host::install_fault_handlers();
            host_test::run_device([] { std::abort(); });
        },
        testing::ExitedWithCode(host::kCrashExitStatus), "\\[CRASH\\]\\[test\\] AbortHandler");
}

// (.|\n)* allows any lines between the fault report and the crash tag.
TEST(HostFaultsDeathTest, NullPointerRead_IsAMemoryFault) {
    SKIP_UNDER_SANITIZERS();
    EXPECT_EXIT(
        {
            host::install_fault_handlers();
            host_test::run_device([] { (void)*g_null; });
        },
        testing::ExitedWithCode(host::kCrashExitStatus),
        "Mem fault:\r\n - data access violation\r\n -- at 0x0 -- NULL pointer "
        "dereference(.|\n)*\\[CRASH\\]\\[test\\] MemManage");
}

// The divisor is read at run time, so the division by zero happens on the simulated device.
TEST(HostFaultsDeathTest, IntegerDivisionByZero_IsAUsageFault) {
    SKIP_UNDER_SANITIZERS();
    EXPECT_EXIT(
        {
            host::install_fault_handlers();
            host_test::run_device([] { g_zero = 10 / g_zero; });
        },
        testing::ExitedWithCode(host::kCrashExitStatus),
        "Usage fault\r\n - division by zero\r\n(.|\n)*\\[CRASH\\]\\[test\\] UsageFault");
}

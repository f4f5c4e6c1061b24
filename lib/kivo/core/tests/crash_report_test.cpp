// SPDX-License-Identifier: Apache-2.0
// The crash report reaches the log output (and so stderr, where the device harness copies the device log at
// the halt). Every case is a death test around a device run.

#include "core/check.h"
#include "core/log.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include "device_fixture.h"

#include <device_test.h>
#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

extern "C" void __wrap___assert_func(const char* file, int line, const char* func, const char* failedexpr);

using device_fixture::HelperThread;
using device_fixture::run_as_interrupt;
using host_test::run_device;

namespace {

// `text` as a regular expression that matches exactly it.
std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

const std::string kHex = "[0-9a-f]+";
const std::string kDecimal = "[0-9]+";

// The report from its first line up to the heap lines; `context` is e.g. "[test] " or "[ISR Uart] ".
std::string report_pattern(const std::string& context, const std::string& message, bool in_thread) {
    std::string pattern = literal("\r\n\033[0;31m[CRASH]" + context + message);
    for (int i = 0; i < 12; ++i) {
        pattern += literal("\r\n\tr" + std::to_string(i) + " : ") + kHex;
    }
    pattern += literal("\r\n\tlr : ") + kHex;
    if (in_thread) {
        pattern += literal("\r\n\tstack watermark: ") + kDecimal;
    }
    pattern += literal("\r\n\t     heap total: ") + kDecimal;
    pattern += literal("\r\n\t      heap free: ") + kDecimal;
    pattern += literal("\r\n\t heap watermark: ") + kDecimal;
    pattern += literal("\r\n\nNo additional crash handler defined.\r\n");
    pattern += literal("\r\nSystem halted. Connect debugger for more info\r\n\033[0m\r\n");
    return pattern;
}

const auto kCrashed = testing::ExitedWithCode(host::kCrashExitStatus);

} // namespace

TEST(CrashReportDeathTest, InAThread_PrintsEveryLineInOrder) {
    EXPECT_EXIT(run_device([] { kivo_crash("boom"); }), kCrashed, report_pattern("[test] ", "boom", true));
}

TEST(CrashReportDeathTest, Message_ComesFromTheCheckKind) {
    EXPECT_EXIT(run_device([] { kivo_crash(); }), kCrashed, literal("[CRASH][test] Fatal Error\r\n"));
    EXPECT_EXIT(run_device([] { kivo_assert(1 + 1 == 3); }), kCrashed,
                literal("[CRASH][test] kivo_assert failed\r\n"));
    EXPECT_EXIT(run_device([] { kivo_check(1 + 1 == 3); }), kCrashed,
                literal("[CRASH][test] kivo_check failed\r\n"));
    EXPECT_EXIT(run_device([] { kivo_check(1 + 1 == 3, "sum is off"); }), kCrashed,
                literal("[CRASH][test] sum is off\r\n"));
    EXPECT_EXIT(run_device([] { __wrap___assert_func("main.c", 12, "main", "count > 0"); }), kCrashed,
                literal("[CRASH][test] count > 0\r\n"));
}

TEST(CrashReportDeathTest, InAnInterrupt_NamesItAndHasNoStackWatermark) {
    EXPECT_EXIT(run_device([] { run_as_interrupt([] { kivo_crash("overrun"); }, "Uart", 53); }), kCrashed,
                report_pattern("[ISR Uart] ", "overrun", false));
    // Without a name, the interrupt number in decimal.
    EXPECT_EXIT(run_device([] { run_as_interrupt([] { kivo_crash("overrun"); }, nullptr, 37); }), kCrashed,
                report_pattern("[ISR 37] ", "overrun", false));
}

TEST(CrashReportDeathTest, OutsideAnyThread_SaysMain) {
    // A host thread that is no task of the device stands for code that runs before the scheduler.
    EXPECT_EXIT(run_device([] { std::thread([] { kivo_crash("early"); }).join(); }), kCrashed,
                report_pattern("[main] ", "early", false));
}

namespace {
// Blocks the thread "holder" inside its first line, with the log mutex held.
void hold_in_handler(const uint8_t*, size_t, void* context) {
    const char* name = kivo_thread_get_name(kivo_thread_get_current_id());
    if (name != nullptr && std::string(name) == "holder") {
        kivo_semaphore_release(static_cast<KivoSemaphore*>(context));
        KivoSemaphore* never = kivo_semaphore_alloc(1, 0);
        kivo_semaphore_acquire(never, KivoWaitForever);
    }
}
} // namespace

TEST(CrashReportDeathTest, WhileAnotherThreadHoldsTheLog_IsStillPrinted) {
    // GIVEN a thread stuck in a log handler in the middle of a line, holding the log mutex
    // WHEN the test thread crashes
    // THEN the whole report still reaches the log output
    EXPECT_EXIT(run_device([] {
                    KivoSemaphore* inside = kivo_semaphore_alloc(1, 0);
                    kivo_log_add_handler({hold_in_handler, inside});
                    HelperThread holder(
                        "holder", [] { kivo_log_print_format(KivoLogLevelInfo, "Holder", "never ends"); });
                    kivo_semaphore_acquire(inside, KivoWaitForever);
                    kivo_crash("log is busy");
                }),
                kCrashed, report_pattern("[test] ", "log is busy", true));
}

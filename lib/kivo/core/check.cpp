// SPDX-License-Identifier: Apache-2.0
#include "core/check.h"

#include "core/kernel.h"
#include "core/log.h"
#include "core/log_i.h"
#include "core/memmgr.h"

#include <kern/kern.h>
#include <kivo_hal_debug.h>

#include <atomic>
#include <cstdio>
#include <cstring>

const char* __kivo_check_message = nullptr;
uintptr_t __kivo_check_registers[13];

namespace {

std::atomic<bool> s_crash_started{false};
thread_local bool t_crashing = false;

// A copy of the report, handed to the halt: a host process has no debugger to read it from.
char s_report[2048];
size_t s_report_size = 0;

void report(const char* text) {
    const size_t length = std::strlen(text);
    const size_t room = sizeof(s_report) - 1 - s_report_size;
    const size_t n = length < room ? length : room;
    std::memcpy(s_report + s_report_size, text, n);
    s_report_size += n;
    s_report[s_report_size] = '\0';
    kivo_log_puts(text);
}

void report_unsigned(unsigned long long value) {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%llu", value);
    report(digits);
}

void report_hex(unsigned long long value) {
    char digits[20];
    std::snprintf(digits, sizeof(digits), "%llx", value);
    report(digits);
}

const char* message_text(const char* message) {
    switch (reinterpret_cast<uintptr_t>(message)) {
    case 0:
        return "Fatal Error";
    case 1:
        return "kivo_assert failed";
    case 2:
        return "kivo_check failed";
    default:
        return message;
    }
}

[[noreturn]] void freeze() {
    // Another context is reporting its crash; this one never runs again.
    kern::freeze_forever();
}

} // namespace

extern "C" __attribute__((weak)) void kivo_crash_handler(void) {
    report("No additional crash handler defined.\r\n");
}

void __kivo_crash_implementation(void) {
    // The registers first, before anything below disturbs them. On the host the capture holds the
    // argument and callee-saved registers of the crash routine's frame in place of r0 to r11.
    kivo_hal_debug_capture_registers(__kivo_check_registers);
    const char* message = __kivo_check_message;
    if (t_crashing) {
        // A crash while reporting one: stop with what there is.
        kivo_hal_debug_halt(s_report);
    }
    t_crashing = true;
    if (s_crash_started.exchange(true)) {
        freeze();
    }

    // Mask interrupts and stop every other context at its next kernel call.
    kern::halt_others();
    kern::enter_critical();
    kivo_log_enter_crash_mode();
    const bool in_isr = kern::in_isr();
    message = message_text(message);

    report("\r\n\033[0;31m[CRASH]");
    kern::Task* task = kern::task_current();
    if (in_isr) {
        report("[ISR ");
        if (kern::irq_name() != nullptr) {
            report(kern::irq_name());
        } else {
            report_unsigned(kern::irq_number());
        }
        report("] ");
    } else if (task != nullptr) {
        report("[");
        report(task->name);
        report("] ");
    } else {
        report("[main] ");
    }
    report(message);
    for (unsigned i = 0; i < 12; ++i) {
        report("\r\n\tr");
        report_unsigned(i);
        report(" : ");
        report_hex(__kivo_check_registers[i]);
    }
    report("\r\n\tlr : ");
    report_hex(__kivo_check_registers[12]);
    if (!in_isr && task != nullptr) {
        report("\r\n\tstack watermark: ");
        report_unsigned(kern::task_stack_min_free(task));
    }
    report("\r\n\t     heap total: ");
    report_unsigned(memmgr_get_total_heap());
    report("\r\n\t      heap free: ");
    report_unsigned(memmgr_get_free_heap());
    report("\r\n\t heap watermark: ");
    report_unsigned(memmgr_get_minimum_free_heap());
    report("\r\n\n");

    kivo_crash_handler();

    report("\r\nSystem halted. Connect debugger for more info\r\n");
    report("\033[0m\r\n");
    kivo_hal_debug_halt(s_report);
}

extern "C" void __wrap___assert_func(const char* file, int line, const char* func, const char* failedexpr) {
    (void)file;
    (void)line;
    (void)func;
    __kivo_check_message = failedexpr;
    __kivo_crash_implementation();
}

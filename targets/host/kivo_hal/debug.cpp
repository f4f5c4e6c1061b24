// SPDX-License-Identifier: Apache-2.0
// The debug interface on the host: register capture and the halt after a crash report.

#include "host/halt.h"
#include "kivo_hal_debug.h"

#include <cstdio>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

namespace {
bool g_report_to_stderr = true;
void (*g_hooks[4])() = {};
bool g_debug_enabled = false;
} // namespace

namespace host {
void set_crash_report_to_stderr(bool enabled) {
    g_report_to_stderr = enabled;
}

void add_halt_hook(void (*hook)()) {
    for (auto& slot : g_hooks) {
        if (slot == nullptr || slot == hook) {
            slot = hook;
            return;
        }
    }
}
} // namespace host

void kivo_hal_debug_capture_registers(uintptr_t registers[13]) {
    ucontext_t context;
    std::memset(&context, 0, sizeof(context));
    getcontext(&context);
#if defined(__x86_64__)
    // In the places of r0 to r11: the argument registers, then the callee-saved ones; lr is the return
    // address of the caller.
    const int order[12] = {REG_RDI, REG_RSI, REG_RDX, REG_RCX, REG_R8,  REG_R9,
                           REG_RBX, REG_RBP, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 12; ++i) {
        registers[i] = static_cast<uintptr_t>(context.uc_mcontext.gregs[order[i]]);
    }
#else
    for (int i = 0; i < 12; ++i) {
        registers[i] = 0;
    }
#endif
    registers[12] = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

void kivo_hal_debug_enable(void) {
    g_debug_enabled = true;
}
void kivo_hal_debug_disable(void) {
    g_debug_enabled = false;
}

void kivo_hal_debug_halt(const char* report) {
    for (auto hook : g_hooks) {
        if (hook != nullptr) {
            hook();
        }
    }
    if (g_report_to_stderr && report != nullptr) {
        (void)!write(STDERR_FILENO, report, std::strlen(report));
    }
    std::fflush(stdout);
    // No debugger waits on a host process: the device stays halted by ending it, without running the
    // destructors of objects other threads still use.
    _exit(host::kCrashExitStatus);
}

// SPDX-License-Identifier: Apache-2.0
// Fault handlers of the host board: host signals stand for the processor's fault exceptions.

#include "core/check.h"
#include "core/log.h"
#include "core/log_i.h"
#include "host/faults.h"

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <initializer_list>

#include <kern/kern.h>

namespace {

constexpr uintptr_t kNullRegionEnd = 0x100000; // 1 MiB

void print_address(const void* address) {
    char text[48];
    std::snprintf(text, sizeof(text), " -- at 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    kivo_log_puts(text);
    kivo_log_puts(reinterpret_cast<uintptr_t>(address) < kNullRegionEnd
                      ? " -- NULL pointer dereference"
                      : " -- MPU fault, possibly stack overflow");
}

[[noreturn]] void crash(const char* message) {
    __kivo_check_message = message;
    __kivo_crash_implementation();
}

[[maybe_unused]] void on_fault(int signal, siginfo_t* info, void*) {
    // Like the processor's fault exceptions: nothing else runs from here on, and the details get out even
    // while another thread holds the log.
    kern::halt_others();
    kivo_log_enter_crash_mode();
    switch (signal) {
    case SIGSEGV:
        kivo_log_puts("\r\n\033[0;31mMem fault:\r\n");
        kivo_log_puts(" - data access violation\r\n");
        print_address(info->si_addr);
        crash("MemManage");
    case SIGBUS:
        kivo_log_puts("\r\n\033[0;31mBus fault:\r\n");
        kivo_log_puts(" - precise data bus error\r\n");
        print_address(info->si_addr);
        crash("BusFault");
    case SIGFPE:
        kivo_log_puts("\r\n\033[0;31mUsage fault\r\n");
        kivo_log_puts(" - division by zero\r\n");
        crash("UsageFault");
    case SIGILL:
        kivo_log_puts("\r\n\033[0;31mUsage fault\r\n");
        kivo_log_puts(" - undefined instruction\r\n");
        crash("UsageFault");
    default:
        crash("AbortHandler");
    }
}

} // namespace

namespace host {

void install_fault_handlers() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

} // namespace host

// SPDX-License-Identifier: Apache-2.0
// Provisional crash routine: replaced by the full report.
#include "core/check.h"

#include <cstdio>
#include <unistd.h>

const char* __kivo_check_message = nullptr;
uintptr_t __kivo_check_registers[13];

void kivo_crash_handler(void) {}

void __kivo_crash_implementation(void) {
    const char* m = __kivo_check_message;
    if (m == (const char*)0) m = "Fatal Error";
    if (m == (const char*)1) m = "kivo_assert failed";
    if (m == (const char*)2) m = "kivo_check failed";
    std::fprintf(stderr, "[CRASH] %s\n", m);
    _exit(86);
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Checks: a failed check prints a crash report on the log output and halts the device.
//   kivo_check(cond)          always compiled in; "kivo_check failed"
//   kivo_check(cond, message) always compiled in; the message
//   kivo_assert(cond)         compiled in this build; "kivo_assert failed"
//   kivo_crash(message)       unconditional; kivo_crash() says "Fatal Error"
// Callable from any context, interrupts included.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The message of the crash in progress: a text, or the small codes 0 (none), 1 (assert), 2 (check).
extern const char* __kivo_check_message;
// r0..r11 and lr of the crash routine's caller, as far as the host can give them (see check.cpp).
extern uintptr_t __kivo_check_registers[13];

[[noreturn]] void __kivo_crash_implementation(void);
// Called after the report; the default prints "No additional crash handler defined.\r\n".
void kivo_crash_handler(void);

#ifdef __cplusplus
}
#endif

#define __KIVO_CRASH_WITH(message_word)                                                                      \
    do {                                                                                                     \
        __kivo_check_message = (const char*)(message_word);                                                  \
        __kivo_crash_implementation();                                                                       \
    } while (0)

#define __KIVO_CHECK_1(condition)                                                                            \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __KIVO_CRASH_WITH(2);                                                                            \
        }                                                                                                    \
    } while (0)
#define __KIVO_CHECK_2(condition, message)                                                                   \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __KIVO_CRASH_WITH(message);                                                                      \
        }                                                                                                    \
    } while (0)
#define __KIVO_CHECK_PICK(_1, _2, name, ...) name
#define kivo_check(...) __KIVO_CHECK_PICK(__VA_ARGS__, __KIVO_CHECK_2, __KIVO_CHECK_1, )(__VA_ARGS__)

#define kivo_assert(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __KIVO_CRASH_WITH(1);                                                                            \
        }                                                                                                    \
    } while (0)

#define __KIVO_CRASH_0() __KIVO_CRASH_WITH(0)
#define __KIVO_CRASH_1(message) __KIVO_CRASH_WITH(message)
#define __KIVO_CRASH_PICK(_0, _1, name, ...) name
#define kivo_crash(...)                                                                                      \
    __KIVO_CRASH_PICK(_0 __VA_OPT__(, ) __VA_ARGS__, __KIVO_CRASH_1, __KIVO_CRASH_0, )(__VA_ARGS__)

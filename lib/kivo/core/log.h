// SPDX-License-Identifier: Apache-2.0
#pragma once

// Logging: tagged, levelled, time-stamped lines handed to a list of output handlers (the debug serial port,
// a command-line "log" session). One call per line; a line from one thread never interleaves with another.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoLogLevelDefault = 0,
    KivoLogLevelNone = 1,
    KivoLogLevelError = 2,
    KivoLogLevelWarn = 3,
    KivoLogLevelInfo = 4,
    KivoLogLevelDebug = 5,
    KivoLogLevelTrace = 6,
} KivoLogLevel;

typedef void (*KivoLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// Two handlers are the same when both fields are equal.
typedef struct {
    KivoLogHandlerCallback callback;
    void* context;
} KivoLogHandler;

typedef struct {
    const char* str;
    KivoLogLevel level;
} KivoLogLevelDescription;

extern const KivoLogLevelDescription KIVO_LOG_LEVEL_DESCRIPTIONS[7];

// Level Info, a new recursive mutex, no handlers. Once, from kivo_init.
void kivo_log_init(void);

// One line: "<tick> <colour>[<letter>][<tag>] \033[0m<message>\r\n". Nothing is formatted when the level is
// above the threshold. Threads only; from an interrupt the line is dropped.
void kivo_log_print_format(KivoLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Raw output. kivo_log_puts crashes on null; kivo_log_puthex32 prints lowercase digits, no prefix.
void kivo_log_puts(const char* text);
void kivo_log_putu32(uint32_t value);
void kivo_log_puthex32(uint32_t value);
// Hands bytes to every handler, newest first. From an interrupt or with interrupts masked the output is
// dropped while a thread holds the log mutex (except during a crash report).
void kivo_log_tx(const uint8_t* data, size_t size);

// false when the same handler is already listed (the list is unchanged). Crashes on a null callback.
bool kivo_log_add_handler(KivoLogHandler handler);
// Removes every equal entry; true when any was removed.
bool kivo_log_remove_handler(KivoLogHandler handler);

// Crashes above KivoLogLevelTrace; Default is stored as Info.
void kivo_log_set_level(KivoLogLevel level);
KivoLogLevel kivo_log_get_level(void);

// Exact, case-sensitive table look-ups; false leaves the output untouched.
bool kivo_log_level_to_string(KivoLogLevel level, const char** out);
bool kivo_log_level_from_string(const char* text, KivoLogLevel* out);

#define KIVO_LOG_E(tag, format, ...) kivo_log_print_format(KivoLogLevelError, tag, format, ##__VA_ARGS__)
#define KIVO_LOG_W(tag, format, ...) kivo_log_print_format(KivoLogLevelWarn, tag, format, ##__VA_ARGS__)
#define KIVO_LOG_I(tag, format, ...) kivo_log_print_format(KivoLogLevelInfo, tag, format, ##__VA_ARGS__)
#define KIVO_LOG_D(tag, format, ...) kivo_log_print_format(KivoLogLevelDebug, tag, format, ##__VA_ARGS__)
#define KIVO_LOG_T(tag, format, ...) kivo_log_print_format(KivoLogLevelTrace, tag, format, ##__VA_ARGS__)

#ifdef __cplusplus
}
#endif

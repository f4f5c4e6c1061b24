// SPDX-License-Identifier: Apache-2.0
#include "core/log.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/kivo_string.h"
#include "core/log_i.h"
#include "core/memmgr.h"
#include "core/mutex.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// One node of the handler list. Nodes are allocated with kivo_malloc in kivo_log_add_handler and
// freed in kivo_log_remove_handler.
struct KivoLogHandlerItem {
    KivoLogHandler handler;
    KivoLogHandlerItem* next;
};

// The log's shared state. log_level is atomic so that kivo_log_print_format can test it before
// taking the mutex; the handler list is read and changed only under the mutex, or from the
// interrupt path in kivo_log_tx.
struct KivoLogParams {
    std::atomic<KivoLogLevel> log_level;
    KivoMutex* mutex;                // recursive; held for one whole line
    KivoLogHandlerItem* tx_handlers; // newest first
};

// Zero-initialised, so the mutex stays null until kivo_log_init; until then kivo_log_tx and
// kivo_log_print_format return without output.
KivoLogParams s_log{};
std::atomic<bool> s_crash_mode{false};

struct LevelStyle {
    const char* letter;
    const char* colour;
};

// Any level outside Error to Trace, such as None, gets a blank letter and the plain reset sequence
// as its colour.
LevelStyle style_of(KivoLogLevel level) {
    switch (level) {
    case KivoLogLevelError:
        return {"E", "\033[0;31m"};
    case KivoLogLevelWarn:
        return {"W", "\033[0;33m"};
    case KivoLogLevelInfo:
        return {"I", "\033[0;32m"};
    case KivoLogLevelDebug:
        return {"D", "\033[0;34m"};
    case KivoLogLevelTrace:
        return {"T", "\033[0;35m"};
    default:
        return {" ", "\033[0m"};
    }
}

// Walks from the head, so the handler added last receives the bytes first.
void call_handlers(const uint8_t* data, size_t size) {
    for (KivoLogHandlerItem* item = s_log.tx_handlers; item != nullptr; item = item->next) {
        item->handler.callback(data, size, item->handler.context);
    }
}

// Waits without a time limit; a failed acquire crashes through kivo_check instead of returning.
void lock_or_crash() {
    kivo_check(kivo_mutex_acquire(s_log.mutex, KivoWaitForever) == KivoStatusOk);
}

} // namespace

const KivoLogLevelDescription KIVO_LOG_LEVEL_DESCRIPTIONS[7] = {
    {"default", KivoLogLevelDefault}, {"none", KivoLogLevelNone}, {"error", KivoLogLevelError},
    {"warn", KivoLogLevelWarn},       {"info", KivoLogLevelInfo}, {"debug", KivoLogLevelDebug},
    {"trace", KivoLogLevelTrace},
};

void kivo_log_init(void) {
    s_log.log_level = KivoLogLevelInfo;
    s_log.mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
    s_log.tx_handlers = nullptr;
    s_crash_mode = false;
}

void kivo_log_enter_crash_mode(void) {
    s_crash_mode = true;
}

void kivo_log_tx(const uint8_t* data, size_t size) {
    if (s_log.mutex == nullptr) {
        return; // logging not set up yet: output goes nowhere
    }
    // Acquiring here could block. An owner of null means no thread is between the parts of a line,
    // so output cannot land inside one.
    if (kivo_kernel_is_irq_or_masked()) {
        // Never wait here: drop the output while a thread is in the middle of a line.
        if (s_crash_mode || kivo_mutex_get_owner(s_log.mutex) == nullptr) {
            call_handlers(data, size);
        }
        return;
    }
    // The mutex is recursive, so a thread already holding it in kivo_log_print_format takes it
    // again here.
    lock_or_crash();
    call_handlers(data, size);
    kivo_mutex_release(s_log.mutex);
}

void kivo_log_puts(const char* text) {
    kivo_check(text);
    kivo_log_tx(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void kivo_log_putu32(uint32_t value) {
    // The largest value, 4294967295, has 10 digits; one more byte holds the terminating zero.
    char digits[11];
    std::snprintf(digits, sizeof(digits), "%lu", static_cast<unsigned long>(value));
    kivo_log_puts(digits);
}

void kivo_log_puthex32(uint32_t value) {
    // ffffffff is 8 hex digits, plus the terminating zero.
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%lx", static_cast<unsigned long>(value));
    kivo_log_puts(digits);
}

void kivo_log_print_format(KivoLogLevel level, const char* tag, const char* format, ...) {
    // Levels compare as numbers: with the threshold at Info (4), Debug (5) and Trace (6) are
    // dropped; at None (1), every level from Error (2) up is dropped.
    if (level > s_log.log_level.load(std::memory_order_relaxed) || s_log.mutex == nullptr) {
        return;
    }
    // Before the kernel runs, the acquire must not wait: a timeout of 0 drops the line when the
    // mutex cannot be taken at once.
    const uint32_t timeout = kivo_kernel_is_running() ? KivoWaitForever : 0;
    if (kivo_mutex_acquire(s_log.mutex, timeout) != KivoStatusOk) {
        return;
    }
    const LevelStyle style = style_of(level);
    // The header has no fixed size: a long tag must not cut off the closing reset sequence.
    KivoString* text =
        kivo_string_alloc_printf("%lu %s[%s][%s] \033[0m", static_cast<unsigned long>(kivo_get_tick()),
                                 style.colour, style.letter, tag);
    kivo_log_tx(reinterpret_cast<const uint8_t*>(kivo_string_get_cstr(text)), kivo_string_size(text));

    va_list args;
    va_start(args, format);
    // Replaces the header text with the message and reuses the same buffer, so the second
    // kivo_log_tx sends only the message.
    kivo_string_vprintf(text, format, args);
    va_end(args);
    kivo_log_tx(reinterpret_cast<const uint8_t*>(kivo_string_get_cstr(text)), kivo_string_size(text));
    kivo_string_free(text);

    // Re-enters kivo_log_tx while this thread still holds the mutex, so the line ending stays
    // attached to its line.
    kivo_log_puts("\r\n");
    kivo_mutex_release(s_log.mutex);
}

bool kivo_log_add_handler(KivoLogHandler handler) {
    kivo_check(handler.callback);
    lock_or_crash();
    // A handler counts as already listed only when both its callback and its context match.
    for (KivoLogHandlerItem* item = s_log.tx_handlers; item != nullptr; item = item->next) {
        if (item->handler.callback == handler.callback && item->handler.context == handler.context) {
            kivo_mutex_release(s_log.mutex);
            return false;
        }
    }
    auto* item = static_cast<KivoLogHandlerItem*>(kivo_malloc(sizeof(KivoLogHandlerItem)));
    item->handler = handler;
    item->next = s_log.tx_handlers;
    s_log.tx_handlers = item;
    kivo_mutex_release(s_log.mutex);
    return true;
}

bool kivo_log_remove_handler(KivoLogHandler handler) {
    lock_or_crash();
    bool removed = false;
    // p points at the link that refers to the current item. Unlinking leaves p in place, so
    // consecutive equal entries are all removed.
    for (KivoLogHandlerItem** p = &s_log.tx_handlers; *p != nullptr;) {
        KivoLogHandlerItem* item = *p;
        if (item->handler.callback == handler.callback && item->handler.context == handler.context) {
            *p = item->next;
            kivo_free(item);
            removed = true;
        } else {
            p = &item->next;
        }
    }
    kivo_mutex_release(s_log.mutex);
    return removed;
}

void kivo_log_set_level(KivoLogLevel level) {
    kivo_check(level <= KivoLogLevelTrace);
    // A stored threshold of 0 would drop every real level in kivo_log_print_format, since Error
    // (2) is already above 0.
    s_log.log_level = level == KivoLogLevelDefault ? KivoLogLevelInfo : level;
}

KivoLogLevel kivo_log_get_level(void) {
    return s_log.log_level.load();
}

bool kivo_log_level_to_string(KivoLogLevel level, const char** out) {
    // Linear scan of the seven rows; on a miss out is left untouched.
    for (const auto& row : KIVO_LOG_LEVEL_DESCRIPTIONS) {
        if (row.level == level) {
            *out = row.str;
            return true;
        }
    }
    return false;
}

bool kivo_log_level_from_string(const char* text, KivoLogLevel* out) {
    for (const auto& row : KIVO_LOG_LEVEL_DESCRIPTIONS) {
        if (std::strcmp(row.str, text) == 0) {
            *out = row.level;
            return true;
        }
    }
    return false;
}

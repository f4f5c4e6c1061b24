// SPDX-License-Identifier: Apache-2.0
// "log": forwards the log to the connection until Ctrl+C, optionally at another level for the time.

#include "applications_entries.h"
#include "cli_args.h"
#include "pipe.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/stream_buffer.h"
#include "core/thread.h"

namespace {

constexpr size_t kLogBufferSize = 2048;
constexpr uint32_t kForwardWait = 100; // ticks: how long a look for log bytes lasts before Ctrl+C is checked
constexpr size_t kForwardChunk = 256;

// Sessions that set a level, newest first. Each lives on its command's stack. While any is active the
// newest one's level is in force; when the last one ends, the level from before the first one returns,
// whatever order the sessions end in.
struct LogLevelOverride {
    LogLevelOverride* next;
    KivoLogLevel level;
};

LogLevelOverride* s_overrides = nullptr;
KivoLogLevel s_level_before_overrides = KivoLogLevelDefault;

void log_level_override_begin(LogLevelOverride* entry, KivoLogLevel level) {
    KIVO_CRITICAL_ENTER();
    if (s_overrides == nullptr) {
        s_level_before_overrides = kivo_log_get_level();
    }
    entry->level = level;
    entry->next = s_overrides;
    s_overrides = entry;
    kivo_log_set_level(level);
    KIVO_CRITICAL_EXIT();
}

void log_level_override_end(LogLevelOverride* entry) {
    KIVO_CRITICAL_ENTER();
    LogLevelOverride** link = &s_overrides;
    while (*link != nullptr && *link != entry) {
        link = &(*link)->next;
    }
    kivo_check(*link == entry, "log level override not active");
    *link = entry->next;
    kivo_log_set_level(s_overrides == nullptr ? s_level_before_overrides : s_overrides->level);
    KIVO_CRITICAL_EXIT();
}

// Runs in whichever thread logs, holding the log mutex (or in an interrupt): it must never wait, so bytes
// that do not fit while the connection is slow are dropped.
void log_to_session(const uint8_t* data, size_t size, void* context) {
    (void)kivo_stream_buffer_send(static_cast<KivoStreamBuffer*>(context), data, size, 0);
}

void print_levels() {
    kivo_puts("<log> — start logging using the current level from the system settings\r");
    for (const KivoLogLevelDescription& description : KIVO_LOG_LEVEL_DESCRIPTIONS) {
        kivo_printf("<log %s> — start logging using the %s level\r\n", description.str, description.str);
    }
}

} // namespace

void cli_command_log(PipeSide* pipe, KivoString* args, void* context) {
    (void)context;
    LogLevelOverride level_override = {};
    bool level_set = false;
    if (!kivo_string_empty(args)) {
        KivoString* word = kivo_string_alloc();
        KivoLogLevel level = KivoLogLevelDefault;
        const bool known = args_read_string_and_trim(args, word) &&
                           kivo_log_level_from_string(kivo_string_get_cstr(word), &level);
        kivo_string_free(word);
        if (!known) {
            print_levels();
            return;
        }
        log_level_override_begin(&level_override, level);
        level_set = true;
    }

    const char* current = "unknown";
    (void)kivo_log_level_to_string(kivo_log_get_level(), &current);
    kivo_printf("Current log level: %s\r\n", current);
    kivo_puts("Use <log ?> to list available log levels\r");
    kivo_puts("Press CTRL+C to stop...\r");

    KivoStreamBuffer* buffer = kivo_stream_buffer_alloc(kLogBufferSize, 1);
    const KivoLogHandler handler = {log_to_session, buffer};
    (void)kivo_log_add_handler(handler);
    uint8_t chunk[kForwardChunk];
    while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) {
        const size_t length = kivo_stream_buffer_receive(buffer, chunk, sizeof(chunk), kForwardWait);
        if (length > 0) {
            (void)pipe_send(pipe, chunk, length);
        }
    }
    (void)kivo_log_remove_handler(handler);
    kivo_stream_buffer_free(buffer);

    if (level_set) {
        log_level_override_end(&level_override);
    }
}

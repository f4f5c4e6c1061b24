// SPDX-License-Identifier: Apache-2.0
#include "cli_command.h"

#include "cli_ansi.h"
#include "pipe.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/thread.h"

namespace {
// kIdleCheckTicks is the pause between checks when no read can wait for input.
constexpr size_t kTypeAheadMax = 256; // bytes kept back while waiting for Ctrl+C
constexpr uint32_t kIdleCheckTicks = 10;
} // namespace

void cli_print_usage(const char* command, const char* usage, const char* argument) {
    kivo_check(command);
    kivo_check(usage);
    kivo_check(argument);
    kivo_printf("%s: illegal option -- %s\r\nusage: %s %s", command, argument, command, usage);
}

namespace {

// Input that has ended but still holds buffered bytes does not count yet.
bool nothing_more_to_read(PipeSide* pipe) {
    return pipe_is_input_ended(pipe) && pipe_bytes_available(pipe) == 0;
}

} // namespace

bool cli_is_pipe_broken_or_is_etx_next_char(PipeSide* pipe) {
    kivo_check(pipe);
    // A broken or drained pipe counts as an interruption, so a command polling this stops instead
    // of running on.
    if (pipe_state(pipe) == PipeStateBroken || nothing_more_to_read(pipe)) {
        return true;
    }
    if (pipe_bytes_available(pipe) == 0) {
        return false;
    }
    char c = 0;
    // A waiting byte other than Ctrl+C is consumed here and not kept.
    return pipe_receive(pipe, &c, 1) == 1 && c == CliKeyETX;
}

bool cli_wait_for_interrupt(PipeSide* pipe, uint32_t timeout) {
    kivo_check(pipe);
    KivoString* typed_ahead = kivo_string_alloc();
    const uint32_t start = kivo_get_tick();
    bool interrupted = false;
    for (;;) {
        if (pipe_state(pipe) == PipeStateBroken || nothing_more_to_read(pipe)) {
            interrupted = true;
            break;
        }
        // Unsigned subtraction keeps elapsed right even when the tick counter wraps past zero.
        const uint32_t elapsed = kivo_get_tick() - start;
        if (elapsed >= timeout) {
            break;
        }
        const uint32_t remaining = timeout - elapsed;
        if (kivo_string_size(typed_ahead) >= kTypeAheadMax) {
            // Only the pipe breaking or its input ending can end the wait early now.
            kivo_delay_tick(remaining < kIdleCheckTicks ? remaining : kIdleCheckTicks);
            continue;
        }
        char c = 0;
        // The read waits at most the ticks left, so the total wait stays within timeout.
        if (kivo_thread_stdin_read(&c, 1, remaining) != 1) {
            if (kivo_get_tick() - start == elapsed) {
                kivo_delay_tick(kIdleCheckTicks); // standard input is not the pipe: nothing waited
            }
            continue;
        }
        if (c == CliKeyETX) {
            interrupted = true;
            break;
        }
        kivo_string_push_back(typed_ahead, c);
    }
    // Runs on every exit, so the bytes read meanwhile go back, in arrival order, to the command's
    // next standard input reads.
    kivo_thread_stdin_unread(kivo_string_get_cstr(typed_ahead), kivo_string_size(typed_ahead));
    kivo_string_free(typed_ahead);
    return interrupted;
}

// SPDX-License-Identifier: Apache-2.0
// The shell thread: input from the pipe, key dispatch to the components, commands, notifications.

#include "shell/cli_shell.h"

#include "shell/cli_shell_i.h"

#include "cli_utf8.h"
#include "pipe.h"

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/memmgr.h"

#define TAG "CliShell"

namespace {

// Bytes of the shell thread's stack, passed to kivo_thread_alloc_ex.
constexpr uint32_t kShellStackSize = 4096;
// Notifications that can wait at once; a fifth concurrent caller of cli_shell_notification_print
// fails its queue put, which is fatal.
constexpr uint32_t kApiQueueLength = 4;
// Silence after the last byte before the ANSI parser is told input paused, so a lone ESC can be
// settled without waiting for more bytes.
constexpr uint32_t kAnsiParsingTimeoutMs = 10;
constexpr const char* kDocumentationAddress = "https://docs.vornbar.example/cli";

// The components array holds untyped pointers; these casts hold only while the slots contain what
// cli_shell_thread stored there.
CliShellLine* line_of(CliShell* shell) {
    return static_cast<CliShellLine*>(shell->components[CliShellComponentLine]);
}

CliShellCompletions* completions_of(CliShell* shell) {
    return static_cast<CliShellCompletions*>(shell->components[CliShellComponentCompletions]);
}

// Built-in commands

void builtin_help(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    // The context is the shell given at registration in builtin_registry_alloc.
    auto* shell = static_cast<CliShell*>(context);
    kivo_printf("Available commands:\r\n\033[32m");
    // Counted across all registries, so the grid goes on from one registry into the next instead
    // of starting new rows.
    size_t printed = 0;
    for (CliRegistry* registry : shell->registries) {
        // Each registry is locked only while its own table is walked.
        cli_registry_lock(registry);
        CliCommandDict* commands = cli_registry_get_commands(registry);
        for (CliCommandDictIterator it = cli_command_dict_begin(commands); !cli_command_dict_at_end(&it);
             cli_command_dict_next(&it)) {
            kivo_printf("%-30s", kivo_string_get_cstr(cli_command_dict_name(&it)));
            // A line break after every CLI_SHELL_COMPLETION_COLUMNS-th name; with 3 columns, after
            // names 3, 6 and 9.
            if (printed % CLI_SHELL_COMPLETION_COLUMNS == CLI_SHELL_COMPLETION_COLUMNS - 1) {
                kivo_printf("\r\n");
            }
            ++printed;
        }
        cli_registry_unlock(registry);
    }
    kivo_printf("\033[0m\r\nFind out more: %s", kDocumentationAddress);
}

void builtin_exit(PipeSide* pipe, KivoString* args, void* context) {
    (void)pipe;
    (void)args;
    auto* shell = static_cast<CliShell*>(context);
    cli_shell_line_set_about_to_exit(line_of(shell));
    // Stopping the event loop makes kivo_event_loop_run in cli_shell_thread return, and that
    // function then tears the shell down.
    cli_shell_stop(shell);
}

CliRegistry* builtin_registry_alloc(CliShell* shell) {
    CliRegistry* registry = cli_registry_alloc();
    // CliCommandFlagUseShellThread makes cli_shell_execute_command call these directly on the
    // shell thread, where the shell's event loop and line editor live.
    const auto flags = static_cast<CliCommandFlag>(CliCommandFlagParallelSafe | CliCommandFlagUseShellThread);
    cli_registry_add_command(registry, "help", flags, builtin_help, shell);
    cli_registry_add_command(registry, "?", flags, builtin_help, shell);
    cli_registry_add_command(registry, "exit", flags, builtin_exit, shell);
    return registry;
}

// Keys

void dispatch(CliShell* shell, CliKeyCombo combo) {
    // The sets must be listed in component index order, because each set's actions receive the
    // component stored at the same index in shell->components. The completions set comes first, so
    // it sees each key before the line editor.
    const CliShellKeyComboSet* sets[CliShellComponentCount] = {cli_shell_completions_keys(),
                                                               cli_shell_line_keys()};
    for (size_t component = 0; component < CliShellComponentCount; ++component) {
        const CliShellKeyComboSet* set = sets[component];
        void* object = shell->components[component];
        // A record whose combo matches but whose action returns false does not end the search;
        // later records, the fallback and the next component still get the key.
        for (size_t i = 0; i < set->count; ++i) {
            const CliKeyCombo& row = set->records[i].combo;
            if (row.modifiers == combo.modifiers && row.key == combo.key &&
                set->records[i].action(combo, object)) {
                return;
            }
        }
        // The fallback gets every key this set's records did not consume. The completions'
        // on_other, for example, closes the list and returns false so the line editor still
        // handles the key.
        if (set->fallback != nullptr && set->fallback(combo, object)) {
            return;
        }
    }
}

void handle_parser_result(CliShell* shell, CliAnsiParserResult result) {
    // Unfinished and unrecognised sequences are dropped here; only finished, known key combos are
    // dispatched.
    if (result.is_done && result.result.key != CliKeyUnrecognized) {
        dispatch(shell, result.result);
    }
}

// Typed text: the completion list makes way, the line editor takes it.
void insert_text(CliShell* shell, const uint8_t* bytes, size_t size) {
    // Closing first keeps the grid from staying on screen under the changed line.
    cli_shell_completions_close(completions_of(shell));
    cli_shell_line_insert(line_of(shell), reinterpret_cast<const char*>(bytes), size);
}

// Collects the bytes of a UTF-8 sequence; false when `byte` is not part of one and stands for itself.
// The byte codes of the keys above 127 are continuation bytes, so they count as keys only outside a
// sequence.
bool take_utf8(CliShell* shell, uint8_t byte) {
    CliShellUtf8Input& utf8 = shell->utf8;
    // Example: "é" arrives as C3 then A9. C3 sets expected to 2, A9 completes it, and both bytes
    // are inserted together.
    if (utf8.expected > 0) {
        if (cli_utf8_is_continuation(byte)) {
            // Only the second byte needs the check that depends on the lead. After an invalid one
            // (E0 80 is overlong), the remaining bytes are still collected so they are not read as
            // keys, and the whole sequence is then dropped.
            if (utf8.length == 1 && !cli_utf8_is_valid_second(utf8.bytes[0], byte)) {
                utf8.discard = true;
            }
            utf8.bytes[utf8.length++] = byte;
            if (utf8.length == utf8.expected) {
                if (!utf8.discard) {
                    insert_text(shell, utf8.bytes, utf8.length);
                }
                utf8.expected = 0;
            }
            return true;
        }
        // Execution falls through, so the interrupting byte is handled on its own, as a new lead
        // or as a key.
        utf8.expected = 0; // cut short: the part received is dropped
    }
    const size_t length = cli_utf8_sequence_length(byte);
    if (length == 0) {
        return false;
    }
    // After ESC this is Alt and a character, which is not inserted; inside a longer escape sequence it
    // breaks the sequence.
    utf8.discard = !cli_ansi_parser_is_idle(shell->ansi_parser);
    // Reset so a UTF-8 lead never becomes part of an escape sequence.
    cli_ansi_parser_reset(shell->ansi_parser);
    utf8.bytes[0] = byte;
    utf8.length = 1;
    utf8.expected = static_cast<uint8_t>(length);
    return true;
}

void take_byte(CliShell* shell, uint8_t byte) {
    // CR, LF alone (line-oriented clients) and CR LF each end one line.
    if (byte == CliKeyLF) {
        // Example: CR then LF gives one CR key, and LF alone becomes CR. after_cr is rewritten for
        // every byte, so any other byte after a CR cancels the pairing.
        const bool pair = shell->after_cr;
        shell->after_cr = false;
        if (pair) {
            return;
        }
        byte = CliKeyCR;
    } else {
        shell->after_cr = byte == CliKeyCR;
    }
    if (take_utf8(shell, byte)) {
        return;
    }
    // Bytes outside UTF-8 sequences go to the ANSI parser one at a time.
    handle_parser_result(shell, cli_ansi_parser_feed(shell->ansi_parser, static_cast<char>(byte)));
}

void on_data_arrived(PipeSide* pipe, void* context) {
    (void)pipe;
    auto* shell = static_cast<CliShell*>(context);
    char c = 0;
    // Exactly one byte is read per call; a failed or short read is fatal.
    kivo_check(kivo_thread_stdin_read(&c, 1, KivoWaitForever) == 1, "shell input failed");
    // Restarted on every byte, so the timeout fires only after 10 ms without input.
    kivo_event_loop_timer_start(shell->ansi_parsing_timer, kivo_ms_to_ticks(kAnsiParsingTimeoutMs));
    take_byte(shell, static_cast<uint8_t>(c));
    // Output from the key handling is pushed to the pipe before the next byte is awaited.
    kivo_fflush_stdout();
}

void on_ansi_parsing_timeout(void* context) {
    auto* shell = static_cast<CliShell*>(context);
    shell->utf8.expected = 0; // a sequence left unfinished is dropped
    // The parser's answer to the pause is dispatched like the result of any byte.
    handle_parser_result(shell, cli_ansi_parser_feed_timeout(shell->ansi_parser));
    kivo_fflush_stdout();
}

// Nothing more will arrive (the other end is gone or has closed its sending): stop once what it sent
// before has been read and run (the data callback keeps running meanwhile, and this one fires again while
// the input stays ended).
void on_input_ended(PipeSide* pipe, void* context) {
    auto* shell = static_cast<CliShell*>(context);
    // While bytes are still buffered the loop keeps running; a later call stops it once they have
    // all been read.
    if (pipe_bytes_available(pipe) == 0) {
        kivo_event_loop_stop(shell->event_loop);
    }
}

void install_pipe(CliShell* shell) {
    // Binds this thread's stdio to the pipe, then lets the event loop call on_data_arrived and
    // on_input_ended with the shell as context. uninstall_pipe undoes it, and the two stay paired
    // around every command run in its own thread.
    pipe_install_as_stdio(shell->pipe);
    pipe_attach_to_event_loop(shell->pipe, shell->event_loop);
    pipe_set_callback_context(shell->pipe, shell);
    pipe_set_data_arrived_callback(shell->pipe, on_data_arrived, static_cast<KivoEventLoopEvent>(0));
    pipe_set_input_ended_callback(shell->pipe, on_input_ended, static_cast<KivoEventLoopEvent>(0));
}

void uninstall_pipe(CliShell* shell) {
    // Detached first, so no shell callback reads bytes meant for a command thread.
    pipe_detach_from_event_loop(shell->pipe);
    kivo_thread_set_stdout_callback(nullptr, nullptr); // sends what is still buffered first
    kivo_thread_set_stdin_callback(nullptr, nullptr);
}

// Commands

struct CommandThreadContext {
    // Lives on the shell thread's stack in run_in_own_thread; it stays valid because that function
    // joins the thread before it returns.
    PipeSide* pipe;
    // A copy of the registry entry made at lookup.
    CliRegistryCommand command;
    KivoString* args;
};

int32_t command_thread(void* context) {
    auto* run = static_cast<CommandThreadContext*>(context);
    // Unless the flag is set, the command thread's stdio is bound to the pipe so its prints and
    // reads reach the client.
    if (!(run->command.flags & CliCommandFlagDontAttachStdio)) {
        pipe_install_as_stdio(run->pipe);
    }
    run->command.execute_callback(run->pipe, run->args, run->command.context);
    // Pushes the command's buffered output into the pipe before the thread ends.
    kivo_fflush_stdout();
    return 0;
}

void run_in_own_thread(CliShell* shell, const KivoString* name, const CliRegistryCommand& command,
                       KivoString* args) {
    // The command owns the pipe while it runs: the shell neither reads nor writes it meanwhile.
    uninstall_pipe(shell);
    CommandThreadContext context = {shell->pipe, command, args};
    // The thread is named after the command and gets the entry's stack_depth bytes of stack.
    KivoThread* thread = kivo_thread_alloc_ex(
        kivo_string_get_cstr(name), static_cast<uint32_t>(command.stack_depth), command_thread, &context);
    kivo_thread_start(thread);
    // The shell blocks until the command returns and processes no keys meanwhile.
    kivo_thread_join(thread);
    kivo_thread_free(thread);
    // Restores stdio and the callbacks, so input typed during the command is read by the shell
    // afterwards.
    install_pipe(shell);
}

// Notifications

void print_notification(CliShell* shell, const KivoString* text) {
    const char* prompt = shell->prompt;
    // A null or empty prompt falls back to the tag "notification".
    const char* tag = prompt != nullptr && prompt[0] != '\0' ? prompt : "notification";
    // Column 1 first, so the tagged lines overwrite the prompt line from its start.
    kivo_printf("\033[1G");
    KivoString* piece = kivo_string_alloc();
    size_t start = 0;
    const size_t size = kivo_string_size(text);
    // Example: "a\r\nb" prints "a" (end 1, next start 3) and then "b" (end becomes size 4, start
    // 6). An empty text prints one empty tagged line.
    do {
        size_t end = kivo_string_search_str(text, "\r\n", start);
        if (end == KIVO_STRING_FAILURE) {
            end = size;
        }
        kivo_string_set_n(piece, text, start, end - start);
        // \033[0K clears what is left of the old prompt line to the right of the printed text.
        kivo_printf("\033[96m[%s]\033[0m %s\033[0m\033[0K\r\n", tag, kivo_string_get_cstr(piece));
        start = end + 2;
    } while (start < size); // a final "\r\n" ends the last line rather than starting an empty one
    kivo_string_free(piece);
    // The prompt and line are redrawn below the notification, then the completion grid if it was
    // open.
    cli_shell_line_redraw(line_of(shell));
    cli_shell_completions_redraw(completions_of(shell));
}

void on_api_request(void* object, void* context) {
    (void)object;
    auto* shell = static_cast<CliShell*>(context);
    CliShellApiRequest request;
    // Timeout 0: the event loop calls this only when the queue holds an entry.
    kivo_check(kivo_message_queue_get(shell->api_queue, &request, 0) == KivoStatusOk);
    kivo_check(request.type == CliShellApiRequestTypeNotification);
    print_notification(shell, request.text);
    kivo_fflush_stdout();
    // Releases the caller blocked in cli_shell_notification_print; its text stays valid only until
    // this point.
    kivo_api_lock_unlock(request.api_lock);
}

// Refuses further requests and lets the callers of the queued ones go.
void close_api(CliShell* shell) {
    // The flag is cleared under the mutex that cli_shell_notification_print holds across its check
    // and put, so no request can be queued after the drain below.
    kivo_check(kivo_mutex_acquire(shell->api_mutex, KivoWaitForever) == KivoStatusOk);
    shell->accepting_requests = false;
    kivo_check(kivo_mutex_release(shell->api_mutex) == KivoStatusOk);
    CliShellApiRequest request;
    // Drained requests are not printed; only their callers are released.
    while (kivo_message_queue_get(shell->api_queue, &request, 0) == KivoStatusOk) {
        kivo_api_lock_unlock(request.api_lock);
    }
}

// The thread

int32_t cli_shell_thread(void* context) {
    auto* shell = static_cast<CliShell*>(context);
    // A broken pipe ends the thread before anything is allocated, but close_api still runs so
    // notification callers do not wait forever.
    if (pipe_state(shell->pipe) == PipeStateBroken) {
        close_api(shell);
        if (shell->free_pipe_on_exit) {
            pipe_free(shell->pipe);
        }
        return 0;
    }

    // Order matters: the built-in registry is set before the completions are allocated, since they
    // copy shell->registries, and the line exists before the completions that take it.
    shell->registries[CliShellRegistryBuiltIn] = builtin_registry_alloc(shell);
    CliShellLine* line = cli_shell_line_alloc(shell);
    shell->components[CliShellComponentLine] = line;
    shell->components[CliShellComponentCompletions] = cli_shell_completions_alloc(shell, line);
    shell->ansi_parser = cli_ansi_parser_alloc();
    shell->event_loop = kivo_event_loop_alloc();
    shell->ansi_parsing_timer = kivo_event_loop_timer_alloc(shell->event_loop, on_ansi_parsing_timeout,
                                                            KivoEventLoopTimerTypeOnce, shell);
    // Requests are served by the same loop as input, so notifications are printed on the shell
    // thread between key strokes.
    kivo_event_loop_subscribe_message_queue(shell->event_loop, shell->api_queue, KivoEventLoopEventIn,
                                            on_api_request, shell);
    install_pipe(shell);

    kivo_log_print_format(KivoLogLevelDebug, TAG, "Started");
    if (shell->motd != nullptr) {
        shell->motd(shell->callback_context);
    }
    cli_shell_line_prompt(line);
    kivo_fflush_stdout();

    // Returns once kivo_event_loop_stop is called, by cli_shell_stop or on_input_ended.
    kivo_event_loop_run(shell->event_loop);
    kivo_log_print_format(KivoLogLevelDebug, TAG, "Stopped");

    // Teardown runs in reverse: the pipe is unhooked and the queue unsubscribed before close_api
    // drains it.
    uninstall_pipe(shell);
    kivo_event_loop_unsubscribe(shell->event_loop, shell->api_queue);
    close_api(shell);
    kivo_event_loop_timer_free(shell->ansi_parsing_timer);
    shell->ansi_parsing_timer = nullptr;
    kivo_event_loop_free(shell->event_loop);
    shell->event_loop = nullptr;
    cli_ansi_parser_free(shell->ansi_parser);
    shell->ansi_parser = nullptr;
    // The completions are freed before the line they refer to.
    cli_shell_completions_free(completions_of(shell));
    cli_shell_line_free(line);
    shell->components[CliShellComponentCompletions] = nullptr;
    shell->components[CliShellComponentLine] = nullptr;
    cli_registry_free(shell->registries[CliShellRegistryBuiltIn]);
    shell->registries[CliShellRegistryBuiltIn] = nullptr;
    // Without free_pipe_on_exit the pipe end stays the caller's.
    if (shell->free_pipe_on_exit) {
        pipe_free(shell->pipe);
    }
    return 0;
}

void check_not_started(const CliShell* shell) {
    kivo_check(shell);
    kivo_check(kivo_thread_get_state(shell->thread) == KivoThreadStateStopped, "shell already started");
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// For the components

bool cli_shell_exits_on_interrupt(const CliShell* shell) {
    return shell->exit_on_interrupt;
}

const char* cli_shell_prompt_text(const CliShell* shell) {
    // A null prompt is returned as the empty string.
    return shell->prompt != nullptr ? shell->prompt : "";
}

void cli_shell_execute_command(CliShell* shell, const KivoString* command) {
    KivoString* name = kivo_string_alloc_set(command);
    KivoString* args = kivo_string_alloc();
    // Splits at the first space: "echo a b" gives the name "echo" and the args "a b". With no
    // space the whole text is the name and args stay empty.
    const size_t space = kivo_string_search_char(command, ' ', 0);
    if (space != KIVO_STRING_FAILURE) {
        kivo_string_left(name, space);
        kivo_string_set_n(args, command, space + 1, kivo_string_size(command));
    }

    CliRegistryCommand entry;
    bool found = false;
    // Searched in array order with the first hit winning, so a name in an earlier registry hides
    // the same name in a later one.
    for (CliRegistry* registry : shell->registries) {
        if (cli_registry_get_command(registry, name, &entry)) {
            found = true;
            break;
        }
    }
    if (!found) {
        kivo_printf("\033[31mcould not find command `%s`, try `help`\033[0m", kivo_string_get_cstr(name));
    } else if (entry.flags & CliCommandFlagUseShellThread) {
        // Runs inline on the shell thread, with the shell's own stdio.
        entry.execute_callback(shell->pipe, args, entry.context);
    } else {
        // Anything else runs in a thread of its own that owns the pipe until it returns.
        run_in_own_thread(shell, name, entry, args);
    }
    kivo_string_free(args);
    kivo_string_free(name);
}

void cli_shell_stop(CliShell* shell) {
    // Only stops the loop; teardown happens in cli_shell_thread once kivo_event_loop_run returns.
    kivo_event_loop_stop(shell->event_loop);
}

void cli_shell_bell(void) {
    kivo_putchar(CliKeyBell);
}

// ---------------------------------------------------------------------------------------------------------
// Public

CliShell* cli_shell_alloc(CliShellMotd motd, void* context, PipeSide* pipe, CliRegistry* registry,
                          const CliCommandExternalConfig* ext_config) {
    kivo_check(pipe);
    kivo_check(registry);
    auto* shell = static_cast<CliShell*>(kivo_malloc(sizeof(CliShell)));
    shell->motd = motd;
    shell->callback_context = context;
    shell->pipe = pipe;
    shell->registries[CliShellRegistryGlobal] = registry;
    shell->ext_config = ext_config;
    // Each element holds one CliShellApiRequest by value.
    shell->api_queue = kivo_message_queue_alloc(kApiQueueLength, sizeof(CliShellApiRequest));
    shell->api_mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    shell->accepting_requests = true;
    // The thread is only created here; cli_shell_start runs it.
    shell->thread = kivo_thread_alloc_ex("CliShell", kShellStackSize, cli_shell_thread, shell);
    return shell;
}

void cli_shell_free(CliShell* shell) {
    check_not_started(shell);
    // Once the shell was started, its thread frees the pipe itself when free_pipe_on_exit is set.
    if (!shell->started && shell->free_pipe_on_exit) {
        pipe_free(shell->pipe); // the thread that would have freed it never ran
    }
    kivo_thread_free(shell->thread);
    kivo_message_queue_free(shell->api_queue);
    kivo_mutex_free(shell->api_mutex);
    // The prompt is the kivo_strdup copy made in cli_shell_set_prompt.
    kivo_free(const_cast<char*>(shell->prompt));
    kivo_free(shell);
}

void cli_shell_set_prompt(CliShell* shell, const char* prompt) {
    check_not_started(shell);
    kivo_free(const_cast<char*>(shell->prompt));
    // The caller's string is copied, so the caller may free it after this call.
    shell->prompt = prompt != nullptr ? kivo_strdup(prompt) : nullptr;
}

void cli_shell_free_pipe_on_exit(CliShell* shell) {
    check_not_started(shell);
    shell->free_pipe_on_exit = true;
}

void cli_shell_set_exit_on_interrupt(CliShell* shell) {
    check_not_started(shell);
    shell->exit_on_interrupt = true;
}

void cli_shell_start(CliShell* shell) {
    check_not_started(shell);
    // Set before the thread starts, so cli_shell_is_running and cli_shell_free see it.
    shell->started = true;
    kivo_thread_start(shell->thread);
}

bool cli_shell_is_running(CliShell* shell) {
    kivo_check(shell);
    // started is needed because a thread that was never started also reports Stopped.
    return shell->started && kivo_thread_get_state(shell->thread) != KivoThreadStateStopped;
}

void cli_shell_join(CliShell* shell) {
    kivo_check(shell);
    kivo_thread_join(shell->thread);
}

void cli_shell_notification_print(CliShell* shell, const KivoString* text) {
    kivo_check(shell);
    kivo_check(text);
    // Only the shell's own event loop serves the request, so waiting on that thread would never
    // return.
    kivo_check(kivo_thread_get_current() != shell->thread, "a shell cannot wait for its own notification");
    kivo_check(kivo_mutex_acquire(shell->api_mutex, KivoWaitForever) == KivoStatusOk);
    // After close_api has run, requests are refused without waiting.
    if (!shell->accepting_requests) {
        kivo_check(kivo_mutex_release(shell->api_mutex) == KivoStatusOk);
        return;
    }
    // The lock is created locked; the caller waits on it below until on_api_request or close_api
    // unlocks it.
    CliShellApiRequest request = {CliShellApiRequestTypeNotification, kivo_api_lock_alloc_locked(), text};
    // The put has timeout 0 and runs while the mutex is held, so a full queue is fatal rather than
    // a wait.
    kivo_check(kivo_message_queue_put(shell->api_queue, &request, 0) == KivoStatusOk,
               "shell notification queue is full");
    kivo_check(kivo_mutex_release(shell->api_mutex) == KivoStatusOk);
    // The wait happens outside the mutex, so other callers and close_api can proceed.
    kivo_api_lock_wait_unlock_and_free(request.api_lock);
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Inside the shell: the shell object, the key tables of its components, and what the components ask of
// each other. Everything here runs in the shell thread.

#include "cli_ansi.h"
#include "cli_registry.h"
#include "shell/cli_shell.h"

#include "core/api_lock.h"
#include "core/event_loop.h"
#include "core/event_loop_timer.h"
#include "core/kivo_string.h"
#include "core/message_queue.h"
#include "core/mutex.h"
#include "core/thread.h"

#include <stddef.h>

#define CLI_SHELL_HISTORY_DEPTH 10
#define CLI_SHELL_COMPLETION_COLUMNS 3
#define CLI_SHELL_COMPLETION_COLUMN_WIDTH 30

typedef struct CliShellLine CliShellLine;
typedef struct CliShellCompletions CliShellCompletions;

// A key action of a component: true when it took the key.
typedef bool (*CliShellKeyComboAction)(CliKeyCombo combo, void* component);

typedef struct {
    CliKeyCombo combo;
    CliShellKeyComboAction action;
} CliShellKeyComboRecord;

typedef struct {
    CliShellKeyComboAction fallback; // for keys without a row, may be null
    size_t count;
    const CliShellKeyComboRecord* records;
} CliShellKeyComboSet;

typedef enum : uint8_t {
    CliShellApiRequestTypeNotification = 0,
} CliShellApiRequestType;

typedef struct {
    CliShellApiRequestType type;
    KivoApiLock api_lock;
    const KivoString* text; // the notification, owned by the waiting caller
} CliShellApiRequest;

enum {
    CliShellComponentCompletions = 0,
    CliShellComponentLine = 1,
    CliShellComponentCount = 2,
};

enum {
    CliShellRegistryGlobal = 0,
    CliShellRegistryBuiltIn = 1,
    CliShellRegistryCount = 2,
};

// A UTF-8 sequence being typed.
typedef struct {
    uint8_t bytes[4];
    uint8_t length;   // bytes received
    uint8_t expected; // bytes of the whole sequence; 0 when none is being typed
    bool discard;     // malformed, or typed as Alt+character: dropped when complete
} CliShellUtf8Input;

struct CliShell {
    CliShellMotd motd;
    void* callback_context;
    bool free_pipe_on_exit;
    CliRegistry* registries[CliShellRegistryCount];
    const CliCommandExternalConfig* ext_config;
    KivoThread* thread;
    const char* prompt; // owned copy, may be null
    KivoMessageQueue* api_queue;
    KivoEventLoop* event_loop;
    CliAnsiParser* ansi_parser;
    KivoEventLoopTimer* ansi_parsing_timer;
    void* components[CliShellComponentCount];
    PipeSide* pipe;

    bool started;           // the thread was started at least once
    bool exit_on_interrupt; // Ctrl+C ends the shell as Ctrl+D does

    // Input state of the shell thread
    CliShellUtf8Input utf8;
    bool after_cr; // the last byte was CR: an LF now completes the same line end

    // Notifications are taken only while the shell can still draw them.
    KivoMutex* api_mutex;
    bool accepting_requests;
};

// Shell services for the components.

// Whether Ctrl+C ends the shell (cli_shell_set_exit_on_interrupt).
bool cli_shell_exits_on_interrupt(const CliShell* shell);
// The prompt text in front of ">: " ("" when none).
const char* cli_shell_prompt_text(const CliShell* shell);
// Runs one command line (name and arguments); the text is left unchanged.
void cli_shell_execute_command(CliShell* shell, const KivoString* command);
// Stops the shell's loop; the shell ends once the current key has been handled.
void cli_shell_stop(CliShell* shell);

// Rings the terminal's bell: a key that cannot be taken.
void cli_shell_bell(void);

// Line editor.
CliShellLine* cli_shell_line_alloc(CliShell* shell);
void cli_shell_line_free(CliShellLine* line);
const CliShellKeyComboSet* cli_shell_line_keys(void);
// "\r\n" and the prompt.
void cli_shell_line_prompt(CliShellLine* line);
// Draws the prompt and the shown entry again on the current screen line, cursor in place.
void cli_shell_line_redraw(CliShellLine* line);
// The entry on screen (entry 0 or a recalled history entry).
KivoString* cli_shell_line_get_selected(CliShellLine* line);
// Makes entry 0 the shown entry (copying a recalled one into it) and returns it.
KivoString* cli_shell_line_get_editing(CliShellLine* line);
size_t cli_shell_line_get_position(const CliShellLine* line);
void cli_shell_line_set_position(CliShellLine* line, size_t position);
// 1-based screen column of the line position (counted from the start of the prompt).
size_t cli_shell_line_column(const CliShellLine* line, size_t position);
void cli_shell_line_set_about_to_exit(CliShellLine* line);
bool cli_shell_line_is_about_to_exit(const CliShellLine* line);
// Inserts one typed character of `size` bytes (ASCII or a whole UTF-8 sequence) at the cursor and echoes
// it; rings the bell instead when the line has no room for it.
void cli_shell_line_insert(CliShellLine* line, const char* bytes, size_t size);

// Completion list.
CliShellCompletions* cli_shell_completions_alloc(CliShell* shell, CliShellLine* line);
void cli_shell_completions_free(CliShellCompletions* completions);
const CliShellKeyComboSet* cli_shell_completions_keys(void);
// Draws a shown list again below the line (after a notification moved it).
void cli_shell_completions_redraw(CliShellCompletions* completions);
// Closes the list if it is shown (typed text goes to the line editor).
void cli_shell_completions_close(CliShellCompletions* completions);

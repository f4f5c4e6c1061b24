// SPDX-License-Identifier: Apache-2.0
#pragma once

// Shell: one thread ("CliShell") per connection that reads key strokes from its end of a pipe, edits a
// line with history and completion, runs commands and prints their output back into the pipe. A transport
// (a TCP connection, the co-processor link, a test) makes a pipe, gives one end to a shell and keeps the
// other; see README.md.
//
// Life: alloc -> (set_prompt, free_pipe_on_exit) -> start -> join -> free. The shell ends by "exit",
// Ctrl+D, or once its input has ended (the transport freed its end of the pipe or closed its sending) and
// the bytes already sent are read and their commands run.
//
// Input: a line ends with CR, with LF alone, or with CR LF (one line end). Typed UTF-8 text is inserted as
// text; the single-byte key codes above 127 count only where they cannot be part of a UTF-8 sequence.

#include "cli_registry.h"
#include "core/kivo_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of the edited line. Characters typed beyond it are refused with a bell, so that no input makes the
// shell (its history, the command it runs) hold more than this per line.
#define CLI_SHELL_LINE_LENGTH_MAX 2048

typedef struct PipeSide PipeSide;
typedef struct CliShell CliShell;
// Configuration of external commands; no shell of this system has one (pass null).
typedef struct CliCommandExternalConfig CliCommandExternalConfig;

// Prints the greeting, in the shell thread with its output bound to the pipe.
typedef void (*CliShellMotd)(void* context);

// Creates the shell, its request queue and its thread; nothing runs yet. `motd` may be null. The shell
// uses `pipe` (its end) and looks commands up in `registry` first, then in its own built-in commands
// ("help", "?", "exit"). The registry must outlive the shell.
CliShell* cli_shell_alloc(CliShellMotd motd, void* context, PipeSide* pipe, CliRegistry* registry,
                          const CliCommandExternalConfig* ext_config);
// Only after the thread has ended (or before it was started). The pipe end stays the caller's unless
// cli_shell_free_pipe_on_exit was chosen.
void cli_shell_free(CliShell* shell);

// Before start only: the prompt text in front of ">: " (copied; null for none) and whether the shell frees
// its pipe end when it stops.
void cli_shell_set_prompt(CliShell* shell, const char* prompt);
void cli_shell_free_pipe_on_exit(CliShell* shell);
// Before start only: Ctrl+C ends the shell as Ctrl+D does, rather than clearing the line (a sub-shell that
// a command runs on its own pipe).
void cli_shell_set_exit_on_interrupt(CliShell* shell);

void cli_shell_start(CliShell* shell);
// Whether the shell was started and its thread has not ended yet. Any thread.
bool cli_shell_is_running(CliShell* shell);
// Waits until the shell thread has ended.
void cli_shell_join(CliShell* shell);

// From any thread but the shell's own: prints the text above the prompt (one tagged line per "\r\n"-
// separated line), redraws the prompt and the edited line, and returns once it is shown. A shell that has
// stopped prints nothing and returns at once. More than four callers at a time is a crash.
void cli_shell_notification_print(CliShell* shell, const KivoString* text);

#ifdef __cplusplus
}
#endif

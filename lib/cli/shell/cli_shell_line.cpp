// SPDX-License-Identifier: Apache-2.0
// The line editor: the edited line, the history of earlier commands and the keys that edit them.

#include "shell/cli_shell_i.h"

#include "cli_utf8.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <cstring>

// The editor's state. history[0] is the editable buffer; entries 1 to history_entries-1 are
// earlier commands. history_position picks the entry on screen, and line_position is a byte offset
// into that entry, so cursor moves step over whole UTF-8 sequences.
struct CliShellLine {
    size_t history_position;                      // shown entry; 0 is the line being edited
    size_t line_position;                         // cursor offset in the shown entry
    KivoString* history[CLI_SHELL_HISTORY_DEPTH]; // 0 edited, 1.. earlier commands, newest first
    // This count includes entry 0, so with a depth of 10 at most 9 earlier commands are kept.
    size_t history_entries;                       // 1 to CLI_SHELL_HISTORY_DEPTH
    CliShell* shell;
    bool about_to_exit;
};

namespace {

// Components are held by the shell as void*, and every key action gets this pointer back.
CliShellLine* from(void* component) {
    return static_cast<CliShellLine*>(component);
}

const char* prompt_text(const CliShellLine* line) {
    return cli_shell_prompt_text(line->shell);
}

// Word motion and Ctrl+W treat the text as runs of one class. For example, "a_1" is one run and
// "a-b" is three.
enum class CharClass { Word, Space, Other };

// Characters beyond ASCII count as letters, so a run never ends inside a UTF-8 sequence.
CharClass char_class(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        static_cast<uint8_t>(c) >= 0x80) {
        return CharClass::Word;
    }
    return c == ' ' ? CharClass::Space : CharClass::Other;
}

// Screen columns of text[from .. to).
size_t columns_between(const KivoString* text, size_t from, size_t to) {
    // Converts a byte range into the column count needed by the cursor-moving escape sequences.
    return cli_utf8_columns(kivo_string_get_cstr(text) + from, to - from);
}

// Start of the run of same-class characters that ends at `position`.
size_t run_start_before(const KivoString* text, size_t position) {
    // Example with "ls  foo": from 7 the run of 'o','o','f' gives 4; from 4 the two spaces give 2.
    // So from the start of a word, the result stops after the previous word, not at its start.
    if (position == 0) {
        return 0;
    }
    const CharClass run = char_class(kivo_string_get_char(text, position - 1));
    while (position > 0 && char_class(kivo_string_get_char(text, position - 1)) == run) {
        --position;
    }
    return position;
}

// End of the run of same-class characters that starts at `position`.
size_t run_end_after(const KivoString* text, size_t position) {
    // With the same "ls  foo", going right from 0 gives 2 and from 2 gives 4. At or past the end,
    // the result is the length.
    const size_t length = kivo_string_size(text);
    if (position >= length) {
        return length;
    }
    const CharClass run = char_class(kivo_string_get_char(text, position));
    while (position < length && char_class(kivo_string_get_char(text, position)) == run) {
        ++position;
    }
    return position;
}

void print_cursor_column(const CliShellLine* line) {
    // ESC [ n G moves the cursor to the absolute 1-based column n, which cli_shell_line_column
    // supplies.
    kivo_printf("\033[%zuG", cli_shell_line_column(line, line->line_position));
}

// Keys

bool on_insert(CliKeyCombo combo, void* component) {
    CliShellLine* line = from(component);
    // This is the fallback for keys without a row in kLineKeys. It takes only unmodified printable
    // ASCII, 32 to 126, and returns false for anything else.
    if (combo.modifiers != CliModKeyNo || combo.key < 32 || combo.key > 126) {
        return false;
    }
    const char c = static_cast<char>(combo.key);
    cli_shell_line_insert(line, &c, 1);
    return true;
}

bool on_etx(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // In exit-on-interrupt mode, Ctrl+C acts like Ctrl+D. The flag is set before "exit" runs, so
    // it can already be read while the command executes.
    if (cli_shell_exits_on_interrupt(line->shell)) {
        line->about_to_exit = true;
        kivo_printf("^C");
        KivoString* exit_command = kivo_string_alloc_set_str("exit");
        cli_shell_execute_command(line->shell, exit_command);
        kivo_string_free(exit_command);
        return true;
    }
    // Otherwise only entry 0 is cleared and the view returns to it. A recalled history entry that
    // was on screen stays as it is in the history.
    kivo_string_reset(line->history[0]);
    line->line_position = 0;
    line->history_position = 0;
    kivo_printf("^C");
    cli_shell_line_prompt(line);
    return true;
}

bool on_eot(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // Ctrl+D runs "exit" whatever the line holds, and no new prompt is drawn.
    line->about_to_exit = true;
    kivo_printf("^D");
    KivoString* exit_command = kivo_string_alloc_set_str("exit");
    cli_shell_execute_command(line->shell, exit_command);
    kivo_string_free(exit_command);
    return true;
}

bool on_cr(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // The trim is done in place on the shown entry, so a recalled entry is trimmed inside the
    // history too. An empty result gives only a fresh prompt, and the history is not touched.
    KivoString* shown = line->history[line->history_position];
    kivo_string_trim(shown, KIVO_STRING_TRIM_CHARS);
    if (kivo_string_empty(shown)) {
        line->line_position = 0;
        cli_shell_line_prompt(line);
        return true;
    }

    // A command typed again is taken from its place in the history, so that none is kept twice.
    size_t index = line->history_position;
    // When entry 0 is being edited, an equal earlier command is searched for. A recalled entry
    // already has its index.
    if (index == 0) {
        for (size_t i = 1; i < line->history_entries; ++i) {
            if (kivo_string_equal(line->history[i], shown)) {
                index = i;
                break;
            }
        }
    }
    // The old copy is moved into entry 0, and its slot is freed and closed up. Example: [edit,
    // "b", "a"] with "a" typed gives index 2, then ["a", "b"] with history_entries 2.
    if (index > 0) {
        kivo_string_set(line->history[0], line->history[index]);
        kivo_string_free(line->history[index]);
        for (size_t i = index; i + 1 < line->history_entries; ++i) {
            line->history[i] = line->history[i + 1];
        }
        line->history_entries--;
        line->history[line->history_entries] = nullptr;
    }
    // A full history drops its oldest command to make room for the new empty entry 0.
    if (line->history_entries == CLI_SHELL_HISTORY_DEPTH) {
        line->history_entries--;
        kivo_string_free(line->history[line->history_entries]);
        line->history[line->history_entries] = nullptr;
    }
    // Everything shifts up one slot, so the submitted text becomes history[1]. Continuing the
    // example, ["a", "b"] becomes ["", "a", "b"] with history_entries 3.
    for (size_t i = line->history_entries; i > 0; --i) {
        line->history[i] = line->history[i - 1];
    }
    line->history[0] = kivo_string_alloc();
    line->history_entries++;

    line->line_position = 0;
    line->history_position = 0;
    kivo_printf("\r\n");
    KivoString* command = kivo_string_alloc_set(line->history[1]);
    cli_shell_execute_command(line->shell, command);
    kivo_string_free(command);
    // A command that marked the line as about to exit, through cli_shell_line_set_about_to_exit,
    // gets no new prompt.
    if (!line->about_to_exit) {
        cli_shell_line_prompt(line);
    }
    return true;
}

// Up moves to older entries and stops at history_entries-1; Down moves toward entry 0. Browsing
// copies nothing, so unsent text in entry 0 survives. It always returns true, so the key is taken
// even at either end.
bool move_in_history(CliShellLine* line, bool older) {
    size_t position = line->history_position;
    if (older) {
        if (position + 1 < line->history_entries) {
            ++position;
        }
    } else if (position > 0) {
        --position;
    }
    if (position != line->history_position) {
        line->history_position = position;
        const KivoString* shown = line->history[position];
        // The line is redrawn from column 1 and ESC [0K erases the rest of the line. The cursor
        // ends after the text, matching line_position.
        kivo_printf("\033[1G%s>: %s\033[0K", prompt_text(line), kivo_string_get_cstr(shown));
        line->line_position = kivo_string_size(shown);
    }
    return true;
}

bool on_up(CliKeyCombo combo, void* component) {
    (void)combo;
    return move_in_history(from(component), true);
}

bool on_down(CliKeyCombo combo, void* component) {
    (void)combo;
    return move_in_history(from(component), false);
}

bool on_left(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    if (line->line_position > 0) {
        const KivoString* text = cli_shell_line_get_selected(line);
        // Steps back to the start byte of the previous character and moves the cursor left by that
        // character's column width.
        const size_t position = cli_utf8_previous(kivo_string_get_cstr(text), line->line_position);
        kivo_printf("\033[%zuD", columns_between(text, position, line->line_position));
        line->line_position = position;
    }
    return true;
}

bool on_right(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    const KivoString* text = cli_shell_line_get_selected(line);
    const size_t length = kivo_string_size(text);
    if (line->line_position < length) {
        // Steps forward one whole character and moves the cursor right by its column width.
        const size_t position = cli_utf8_next(kivo_string_get_cstr(text), length, line->line_position);
        kivo_printf("\033[%zuC", columns_between(text, line->line_position, position));
        line->line_position = position;
    }
    return true;
}

bool on_home(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    line->line_position = 0;
    print_cursor_column(line);
    return true;
}

bool on_end(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    line->line_position = kivo_string_size(cli_shell_line_get_selected(line));
    print_cursor_column(line);
    return true;
}

bool on_backspace(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // At the start of the line there is nothing to remove, so the bell rings.
    if (line->line_position == 0) {
        cli_shell_bell();
        return true;
    }
    // Editing a recalled entry first copies it into entry 0, so the history keeps its original.
    KivoString* text = cli_shell_line_get_editing(line);
    const size_t start = cli_utf8_previous(kivo_string_get_cstr(text), line->line_position);
    const size_t removed = columns_between(text, start, line->line_position);
    kivo_string_replace_at(text, start, line->line_position - start, "");
    line->line_position = start;
    const size_t following = columns_between(text, start, kivo_string_size(text));
    // Example with "abcd" and the cursor at 2: 'b' is removed, the cursor goes left 1, "cd" is
    // reprinted, the rest is cleared, and the cursor goes left 2 to sit before 'c'.
    kivo_printf("\033[%zuD%s\033[0K", removed, kivo_string_get_cstr(text) + start);
    if (following > 0) {
        kivo_printf("\033[%zuD", following);
    }
    return true;
}

bool on_form_feed(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // Ctrl+L: ESC [2J clears the screen, ESC [3J the scrollback, and ESC [1;1H homes the cursor.
    // Then the prompt and the shown entry are drawn and the cursor is put back.
    kivo_printf("\033[2J\033[3J\033[1;1H%s>: %s", prompt_text(line),
                kivo_string_get_cstr(cli_shell_line_get_selected(line)));
    print_cursor_column(line);
    return true;
}

bool on_word_left(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    line->line_position = run_start_before(cli_shell_line_get_selected(line), line->line_position);
    print_cursor_column(line);
    return true;
}

bool on_word_right(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    line->line_position = run_end_after(cli_shell_line_get_selected(line), line->line_position);
    print_cursor_column(line);
    return true;
}

bool on_delete_word(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellLine* line = from(component);
    // Ctrl+W removes the run that ends at the cursor, which may be only spaces. For example, "ls
    // " at 4 becomes "ls". At position 0 nothing is removed.
    KivoString* text = cli_shell_line_get_editing(line);
    const size_t start = run_start_before(text, line->line_position);
    kivo_string_replace_at(text, start, line->line_position - start, "");
    line->line_position = start;
    const size_t column = cli_shell_line_column(line, start);
    // The tail is redrawn from the column where the deletion started, the rest is cleared, and the
    // cursor returns to that column.
    kivo_printf("\033[%zuG%s\033[0K\033[%zuG", column, kivo_string_get_cstr(text) + start, column);
    return true;
}

// Backspace and DEL share one action. Keys listed here do not reach the on_insert fallback.
const CliShellKeyComboRecord kLineKeys[] = {
    {{CliModKeyNo, CliKeyETX}, on_etx},
    {{CliModKeyNo, CliKeyEOT}, on_eot},
    {{CliModKeyNo, CliKeyCR}, on_cr},
    {{CliModKeyNo, CliKeyUp}, on_up},
    {{CliModKeyNo, CliKeyDown}, on_down},
    {{CliModKeyNo, CliKeyLeft}, on_left},
    {{CliModKeyNo, CliKeyRight}, on_right},
    {{CliModKeyNo, CliKeyHome}, on_home},
    {{CliModKeyNo, CliKeyEnd}, on_end},
    {{CliModKeyNo, CliKeyBackspace}, on_backspace},
    {{CliModKeyNo, CliKeyDEL}, on_backspace},
    {{CliModKeyNo, CliKeyFF}, on_form_feed},
    {{CliModKeyCtrl, CliKeyLeft}, on_word_left},
    {{CliModKeyCtrl, CliKeyRight}, on_word_right},
    {{CliModKeyNo, CliKeyETB}, on_delete_word},
};

// The count is taken from the array, so adding a row needs no other change.
const CliShellKeyComboSet kLineKeySet = {on_insert, sizeof(kLineKeys) / sizeof(kLineKeys[0]), kLineKeys};

} // namespace

CliShellLine* cli_shell_line_alloc(CliShell* shell) {
    kivo_check(shell);
    auto* line = static_cast<CliShellLine*>(kivo_malloc(sizeof(CliShellLine)));
    line->shell = shell;
    line->history[0] = kivo_string_alloc();
    line->history_entries = 1;
    return line;
}

void cli_shell_line_free(CliShellLine* line) {
    kivo_check(line);
    // Only the first history_entries slots hold strings; on_cr nulls every slot it drops.
    for (size_t i = 0; i < line->history_entries; ++i) {
        kivo_string_free(line->history[i]);
    }
    kivo_free(line);
}

const CliShellKeyComboSet* cli_shell_line_keys(void) {
    return &kLineKeySet;
}

void cli_shell_line_prompt(CliShellLine* line) {
    // Starts with "\r\n", so the prompt always opens a new screen line.
    kivo_printf("\r\n%s>: ", prompt_text(line));
}

void cli_shell_line_redraw(CliShellLine* line) {
    kivo_printf("\033[1G%s>: %s\033[0K", prompt_text(line),
                kivo_string_get_cstr(cli_shell_line_get_selected(line)));
    print_cursor_column(line);
}

KivoString* cli_shell_line_get_selected(CliShellLine* line) {
    return line->history[line->history_position];
}

// Example: after Up twice, typing copies history[2] into entry 0 and shows entry 0. history[2]
// itself stays unchanged.
KivoString* cli_shell_line_get_editing(CliShellLine* line) {
    if (line->history_position > 0) {
        kivo_string_set(line->history[0], line->history[line->history_position]);
        line->history_position = 0;
    }
    return line->history[0];
}

size_t cli_shell_line_get_position(const CliShellLine* line) {
    return line->line_position;
}

void cli_shell_line_set_position(CliShellLine* line, size_t position) {
    // The position must lie within the shown entry's bytes.
    kivo_check(position <= kivo_string_size(line->history[line->history_position]));
    line->line_position = position;
}

size_t cli_shell_line_column(const CliShellLine* line, size_t position) {
    const KivoString* shown = line->history[line->history_position];
    // Example: prompt "dev", text "ls", position 2 gives 3 + 3 + 2 + 1 = 9. The prompt is counted
    // in bytes.
    return std::strlen(prompt_text(line)) + std::strlen(">: ") + columns_between(shown, 0, position) + 1;
}

void cli_shell_line_set_about_to_exit(CliShellLine* line) {
    line->about_to_exit = true;
}

bool cli_shell_line_is_about_to_exit(const CliShellLine* line) {
    return line->about_to_exit;
}

void cli_shell_line_insert(CliShellLine* line, const char* bytes, size_t size) {
    kivo_check(line);
    kivo_check(bytes && size > 0);
    KivoString* text = cli_shell_line_get_editing(line);
    // The limit is on the byte size of entry 0 after insertion. A character that would go past it
    // is refused whole.
    if (kivo_string_size(text) + size > CLI_SHELL_LINE_LENGTH_MAX) {
        cli_shell_bell();
        return;
    }
    // Five bytes are up to four UTF-8 bytes plus the terminator, which the zero-initialisation
    // provides.
    char inserted[5] = {};
    kivo_check(size < sizeof(inserted));
    std::memcpy(inserted, bytes, size);
    if (line->line_position == kivo_string_size(text)) {
        kivo_string_cat_str(text, inserted);
        kivo_printf("%s", inserted);
    } else {
        kivo_string_replace_at(text, line->line_position, 0, inserted);
        // In the middle of the line, ESC [4h switches the terminal to insert mode so the echoed
        // character pushes the rest right, and ESC [4l switches it back.
        kivo_printf("\033[4h%s\033[4l", inserted);
    }
    line->line_position += size;
}

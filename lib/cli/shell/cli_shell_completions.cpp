// SPDX-License-Identifier: Apache-2.0
// The completion list: Tab offers the command names that start with the word before the cursor, in a grid
// of three columns below the line.

#include "shell/cli_shell_i.h"

#include "core/check.h"
#include "core/heap_allocator.h"
#include "core/memmgr.h"

#include <cstring>
#include <new>
#include <vector>

namespace {
using Variants = std::vector<KivoString*, KivoHeapAllocator<KivoString*>>;
} // namespace

// One per shell, allocated in cli_shell_thread after the line editor.
struct CliShellCompletions {
    // Copied from the shell at allocation and searched in this order when names are collected.
    CliRegistry* registries[CliShellRegistryCount];
    CliShell* shell;
    CliShellLine* line;
    // Owned copies, freed by clear_variants.
    Variants variants; // matching command names
    size_t selected;   // index into variants
    // True while the grid is on screen; each key action except Tab acts on the list only while
    // this is set.
    bool is_displaying;
};

namespace {

constexpr size_t kColumns = CLI_SHELL_COMPLETION_COLUMNS;
constexpr size_t kColumnWidth = CLI_SHELL_COMPLETION_COLUMN_WIDTH;

CliShellCompletions* from(void* component) {
    return static_cast<CliShellCompletions*>(component);
}

// Every path that rebuilds or closes the list comes through here, and the reset of selected to 0
// keeps it from indexing past a new, shorter list.
void clear_variants(CliShellCompletions* completions) {
    for (KivoString* name : completions->variants) {
        kivo_string_free(name);
    }
    completions->variants.clear();
    completions->selected = 0;
}

// The word being completed runs from `start` to the cursor. False when the cursor is past the command
// name, where there is nothing to complete.
bool find_word(CliShellCompletions* completions, size_t* start) {
    // Only the text up to the cursor is examined.
    const char* text = kivo_string_get_cstr(cli_shell_line_get_selected(completions->line));
    const size_t cursor = cli_shell_line_get_position(completions->line);
    auto next_space = [&](size_t from_index) -> size_t {
        for (size_t i = from_index; i < cursor; ++i) {
            if (text[i] == ' ') {
                return i;
            }
        }
        return KIVO_STRING_FAILURE;
    };
    // Steps start forward while the next space before the cursor lies at start or right after it.
    // Example: "  he" with the cursor at 4 gives start 2 and the word "he".
    size_t s = 0;
    for (size_t space = next_space(s); space != KIVO_STRING_FAILURE && space - s <= 1;
         space = next_space(s)) {
        ++s;
    }
    // A space still left before the cursor means the cursor is among the arguments.
    if (next_space(s) != KIVO_STRING_FAILURE) {
        return false;
    }
    *start = s;
    return true;
}

void collect(CliShellCompletions* completions, const char* word, size_t word_length) {
    for (CliRegistry* registry : completions->registries) {
        cli_registry_lock(registry);
        CliCommandDict* commands = cli_registry_get_commands(registry);
        for (CliCommandDictIterator it = cli_command_dict_begin(commands); !cli_command_dict_at_end(&it);
             cli_command_dict_next(&it)) {
            const KivoString* name = cli_command_dict_name(&it);
            // Byte prefix match; an empty word matches every name, and a name found in both
            // registries is listed twice.
            if (kivo_string_size(name) >= word_length &&
                std::memcmp(kivo_string_get_cstr(name), word, word_length) == 0) {
                // Names are copied because the dict may only be read while the registry is locked.
                completions->variants.push_back(kivo_string_alloc_set(name));
            }
        }
        cli_registry_unlock(registry);
    }
}

size_t column_of_cursor(const CliShellCompletions* completions) {
    return cli_shell_line_column(completions->line, cli_shell_line_get_position(completions->line));
}

void print_variant(const CliShellCompletions* completions, size_t index) {
    const char* name = kivo_string_get_cstr(completions->variants[index]);
    if (index == completions->selected) {
        // Reverse video marks the selected name; each cell is padded to 30 columns.
        kivo_printf("\033[7m%-30s\033[0m", name);
    } else {
        kivo_printf("%-30s", name);
    }
}

void draw(CliShellCompletions* completions) {
    const size_t count = completions->variants.size();
    // The grid starts on the line below the edited line.
    kivo_printf("\n\r");
    for (size_t i = 0; i < count; ++i) {
        print_variant(completions, i);
        if (i % kColumns == kColumns - 1) {
            kivo_printf("\r\n");
        }
    }
    if (count == 0) {
        kivo_printf("\033[31mno completions\033[0m");
    }
    // Back up over the lines the list took (a line break follows every full row) to the edited line.
    kivo_printf("\033[0J\033[%zuA\033[%zuG", count / kColumns + 1, column_of_cursor(completions));
}

// Replaces the word before the cursor by the selected name and shows the whole line again.
void insert_selected(CliShellCompletions* completions) {
    if (completions->variants.empty()) {
        return;
    }
    size_t start = 0;
    if (!find_word(completions, &start)) {
        return;
    }
    KivoString* text = cli_shell_line_get_editing(completions->line);
    const size_t cursor = cli_shell_line_get_position(completions->line);
    const KivoString* name = completions->variants[completions->selected];
    const size_t word_length = cursor - start;
    // Refused with a bell when the result would exceed CLI_SHELL_LINE_LENGTH_MAX, the same limit
    // that typing keeps.
    if (kivo_string_size(text) - word_length + kivo_string_size(name) > CLI_SHELL_LINE_LENGTH_MAX) {
        cli_shell_bell();
        return;
    }
    // The line's text is changed directly, so the whole line is reprinted from its first column
    // and the rest of the row cleared.
    kivo_string_replace_at(text, start, word_length, kivo_string_get_cstr(name));
    kivo_printf("\033[%zuG%s\033[0K", cli_shell_line_column(completions->line, 0),
                kivo_string_get_cstr(text));
    const size_t name_length = kivo_string_size(name);
    // The cursor ends just after the inserted name: the word "he" at cursor 2 completed to "help"
    // gives 2 + 4 - 2 = 4.
    cli_shell_line_set_position(completions->line,
                                cursor + name_length >= word_length ? cursor + name_length - word_length : 0);
}

void close_list(CliShellCompletions* completions) {
    const size_t length = kivo_string_size(cli_shell_line_get_selected(completions->line));
    // Clears from the end of the line's text rather than from the cursor, so text right of the
    // cursor survives, then returns to the cursor's column.
    kivo_printf("\033[%zuG\033[0J\033[%zuG", cli_shell_line_column(completions->line, length),
                column_of_cursor(completions));
    completions->is_displaying = false;
    clear_variants(completions);
}

void open_list(CliShellCompletions* completions) {
    // Completing changes the line, so a recalled history entry becomes the edited line first.
    (void)cli_shell_line_get_editing(completions->line);
    size_t start = 0;
    if (!find_word(completions, &start)) {
        return;
    }
    const KivoString* text = cli_shell_line_get_selected(completions->line);
    const size_t cursor = cli_shell_line_get_position(completions->line);
    clear_variants(completions);
    collect(completions, kivo_string_get_cstr(text) + start, cursor - start);
    // A single match is inserted at once with no list. Zero matches still draw "no completions"
    // and mark the list as shown.
    if (completions->variants.size() == 1) {
        insert_selected(completions);
        // Keep the terminal's cursor where the line's cursor is when text follows it.
        const size_t position = cli_shell_line_get_position(completions->line);
        if (position < kivo_string_size(cli_shell_line_get_selected(completions->line))) {
            kivo_printf("\033[%zuG", column_of_cursor(completions));
        }
        clear_variants(completions);
        return;
    }
    draw(completions);
    completions->is_displaying = true;
}

size_t rows_in_column(size_t count, size_t column) {
    // Names fill rows left to right, so a column has an extra row only when it lies before count %
    // kColumns. With 5 names, columns 0 and 1 have 2 rows and column 2 has 1.
    return count / kColumns + (column < count % kColumns ? 1 : 0);
}

size_t last_column(size_t count) {
    // Rightmost column in use: 2 with three or more names, count - 1 with fewer.
    return (count < kColumns ? count : kColumns) - 1;
}

void redraw_variant(const CliShellCompletions* completions, size_t index) {
    // The grid's first row is one line below the edited line, so index 4 lies 2 lines down in
    // column 1; the cursor then moves back up.
    const size_t lines_down = index / kColumns + 1;
    kivo_printf("\033[%zuB\033[%zuG", lines_down, (index % kColumns) * kColumnWidth + 1);
    print_variant(completions, index);
    kivo_printf("\033[%zuA", lines_down);
}

bool move_selection(CliShellCompletions* completions, CliKey key) {
    const size_t count = completions->variants.size();
    if (count == 0) {
        return true;
    }
    const size_t current = completions->selected;
    const size_t column = current % kColumns;
    const size_t row = current / kColumns;
    // Signed arithmetic: a step below 0 wraps to the last name.
    long next = static_cast<long>(current);
    switch (key) {
    case CliKeyLeft:
        next = static_cast<long>(current) - 1;
        break;
    case CliKeyRight:
        next = static_cast<long>(current) + 1;
        break;
    case CliKeyUp:
        // Up from the top row wraps to the bottom of the column to the left, and from column 0 to
        // the last column. With 5 names, Up from 0 goes to 2 and Up from 1 goes to 3.
        if (row > 0) {
            next = static_cast<long>(current - kColumns);
        } else {
            const size_t target = column == 0 ? last_column(count) : column - 1;
            next = static_cast<long>((rows_in_column(count, target) - 1) * kColumns + target);
        }
        break;
    case CliKeyDown:
        // Down from a column's last row goes to the top of the next column, and from the last
        // column back to 0. With 5 names, Down from 4 gives 2 and Down from 2 gives 0.
        if (row + 1 < rows_in_column(count, column)) {
            next = static_cast<long>(current + kColumns);
        } else {
            next = static_cast<long>(column >= last_column(count) ? 0 : column + 1);
        }
        break;
    default:
        return false;
    }
    // Right past the end wraps to 0.
    if (next >= static_cast<long>(count)) {
        next = 0;
    } else if (next < 0) {
        next = static_cast<long>(count) - 1;
    }
    if (static_cast<size_t>(next) != current) {
        completions->selected = static_cast<size_t>(next);
        // Only the old and new cells are reprinted, each in place; the cursor then goes to the
        // column after the line's text.
        redraw_variant(completions, current);
        redraw_variant(completions, completions->selected);
        const size_t length = kivo_string_size(cli_shell_line_get_selected(completions->line));
        kivo_printf("\033[%zuG", cli_shell_line_column(completions->line, length));
    }
    return true;
}

// Keys

bool on_cr(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellCompletions* completions = from(component);
    if (!completions->is_displaying) {
        return false;
    }
    // Enter takes the selected name and is consumed, so it does not also run the line as a
    // command.
    insert_selected(completions);
    close_list(completions);
    return true;
}

bool on_arrow(CliKeyCombo combo, void* component) {
    CliShellCompletions* completions = from(component);
    // Returns false while hidden, so the arrows reach the line editor.
    if (!completions->is_displaying) {
        return false;
    }
    return move_selection(completions, combo.key);
}

bool on_tab(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellCompletions* completions = from(component);
    if (completions->is_displaying) {
        // Tab on an open list steps right, like the Right arrow.
        return move_selection(completions, CliKeyRight);
    }
    open_list(completions);
    return true;
}

bool on_esc(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellCompletions* completions = from(component);
    if (!completions->is_displaying) {
        return false;
    }
    close_list(completions);
    return true;
}

// Any other key closes the list and goes on to the line editor.
bool on_other(CliKeyCombo combo, void* component) {
    (void)combo;
    CliShellCompletions* completions = from(component);
    if (completions->is_displaying) {
        close_list(completions);
    }
    return false;
}

// The keys the list handles; every other key reaches on_other through the set's fallback.
const CliShellKeyComboRecord kCompletionKeys[] = {
    {{CliModKeyNo, CliKeyCR}, on_cr},       {{CliModKeyNo, CliKeyUp}, on_arrow},
    {{CliModKeyNo, CliKeyDown}, on_arrow},  {{CliModKeyNo, CliKeyLeft}, on_arrow},
    {{CliModKeyNo, CliKeyRight}, on_arrow}, {{CliModKeyNo, CliKeyTab}, on_tab},
    {{CliModKeyNo, CliKeyEsc}, on_esc},
};

const CliShellKeyComboSet kCompletionKeySet = {on_other, sizeof(kCompletionKeys) / sizeof(kCompletionKeys[0]),
                                               kCompletionKeys};

} // namespace

CliShellCompletions* cli_shell_completions_alloc(CliShell* shell, CliShellLine* line) {
    kivo_check(shell);
    kivo_check(line);
    auto* completions = static_cast<CliShellCompletions*>(kivo_malloc(sizeof(CliShellCompletions)));
    // kivo_malloc gives raw memory, so the vector is constructed in place here and destroyed
    // explicitly in cli_shell_completions_free.
    new (&completions->variants) Variants();
    for (size_t i = 0; i < CliShellRegistryCount; ++i) {
        // Taken at allocation, so the shell's registries must already be set; cli_shell_thread
        // creates the built-in one first.
        completions->registries[i] = shell->registries[i];
    }
    completions->shell = shell;
    completions->line = line;
    return completions;
}

void cli_shell_completions_free(CliShellCompletions* completions) {
    kivo_check(completions);
    clear_variants(completions);
    // The names are freed first, then the vector's own storage, then the raw block.
    completions->variants.~Variants();
    kivo_free(completions);
}

const CliShellKeyComboSet* cli_shell_completions_keys(void) {
    return &kCompletionKeySet;
}

void cli_shell_completions_redraw(CliShellCompletions* completions) {
    kivo_check(completions);
    // Called after a notification, so an open grid appears again below the redrawn line.
    if (completions->is_displaying) {
        draw(completions);
    }
}

void cli_shell_completions_close(CliShellCompletions* completions) {
    kivo_check(completions);
    if (completions->is_displaying) {
        close_list(completions);
    }
}

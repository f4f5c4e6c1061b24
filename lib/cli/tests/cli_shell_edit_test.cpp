// SPDX-License-Identifier: Apache-2.0
// Typing and editing a line: echo, cursor keys, deleting, redrawing, escape sequences, history.

#include "cli_shell_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using cli_test::run_shell;
using cli_test::ShellSession;

namespace {

// Cursor keys as CSI sequences; the Ctrl variants add the modifier parameter "1;5".
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kCtrlLeft = "\x1b[1;5D";
const std::string kCtrlRight = "\x1b[1;5C";

// Without a prompt text the prompt is ">: ", so the line starts at column 4.
struct EditCase {
    const char* name;
    // Steps run in order in one session, and each expects exactly the output produced by its
    // bytes.
    std::vector<std::pair<std::string, std::string>> steps; // typed bytes -> expected output
};

} // namespace

// The motd output comes first, then a line break, then the prompt text followed by ">: ".
TEST(CliShellEdit, Greeting_IsALineBreakAndThePrompt) {
    std::string plain, named;
    run_shell([&](ShellSession& session) { plain = session.greeting(); });
    cli_test::SessionOptions options;
    options.prompt = "dev";
    options.motd = [](void*) { kivo_printf("Welcome\r\n"); };
    run_shell([&](ShellSession& session) { named = session.greeting(); }, options);
    EXPECT_EQ(plain, "\r\n>: ");
    EXPECT_EQ(named, "Welcome\r\n\r\ndev>: ");
}

TEST(CliShellEdit, Keys_EditTheLineWithTheExactTerminalSequences) {
    // Inserting inside the line wraps the byte in ESC[4h/ESC[4l (insert mode). Backspace inside
    // the line steps left, redraws the rest and clears to the end. With "say a.b" the cursor
    // starts at column 11; each Ctrl+Left stops at the start of a run of one class (10 at "b", 9
    // at ".", 8 at "a", 7 at the space, 4 at "s"). Ctrl+W on "say hello world" goes back from
    // column 19 to 14.
    const EditCase cases[] = {
        {"typing echoes", {{"say hi", "say hi"}, {"\r", "\r\nsaid:[hi]\r\n>: "}}},
        {"insert inside the line",
         {{"sayhi", "sayhi"},
          {kLeft + kLeft, "\033[1D\033[1D"},
          {" ", "\033[4h \033[4l"},
          {"\r", "\r\nsaid:[hi]\r\n>: "}}},
        {"cursor stops at both ends",
         {{"ab", "ab"}, {kRight, ""}, {kLeft + kLeft + kLeft, "\033[1D\033[1D"}}},
        {"backspace at the start rings the bell", {{"\x7f", "\x07"}, {"\x08", "\x07"}, {"\r", "\r\n>: "}}},
        {"backspace inside the line",
         {{"say hxi", "say hxi"},
          {kLeft, "\033[1D"},
          {"\x7f", "\033[1Di\033[0K\033[1D"},
          {"\r", "\r\nsaid:[hi]\r\n>: "}}},
        {"backspace at the end",
         {{"say hix", "say hix"}, {"\x08", "\033[1D\033[0K"}, {"\r", "\r\nsaid:[hi]\r\n>: "}}},
        {"home and end",
         {{"ay hi", "ay hi"},
          {kHome, "\033[4G"},
          {kEnd, "\033[9G"},
          {kHome + "s", "\033[4G\033[4hs\033[4l"},
          {"\r", "\r\nsaid:[hi]\r\n>: "}}},
        {"Ctrl+L redraws prompt and line",
         {{"say hi", "say hi"}, {kLeft + "\x0c", "\033[1D\033[2J\033[3J\033[1;1H>: say hi\033[9G"}}},
        {"Ctrl+W deletes the run before the cursor",
         {{"say hello world", "say hello world"},
          {"\x17", "\033[14G\033[0K\033[14G"},
          {"\r", "\r\nsaid:[hello]\r\n>: "}}},
        {"Ctrl+W inside the line keeps what follows",
         {{"say a.bc", "say a.bc"},
          {kLeft, "\033[1D"},
          {"\x17", "\033[10Gc\033[0K\033[10G"},
          {"\r", "\r\nsaid:[a.c]\r\n>: "}}},
        {"Ctrl+Left and Ctrl+Right step over runs of one class",
         {{"say a.b", "say a.b"},
          {kCtrlLeft, "\033[10G"},
          {kCtrlLeft, "\033[9G"},
          {kCtrlLeft, "\033[8G"},
          {kCtrlLeft, "\033[7G"},
          {kCtrlLeft, "\033[4G"},
          {kCtrlLeft, "\033[4G"},
          {kCtrlRight, "\033[7G"},
          {kCtrlRight, "\033[8G"}}},
        {"ESC [ 3 ~ inserts a tilde", {{"\x1b[3~", "~"}}},
        {"Alt+x is not inserted", {{"\x1bx", ""}, {"\r", "\r\n>: "}}},
        {"Ctrl+C clears the line", {{"say hi", "say hi"}, {"\x03", "^C\r\n>: "}, {"\r", "\r\n>: "}}},
        {"a blank line only prompts, and typing goes on at its start",
         {{"   ", "   "}, {"\r", "\r\n>: "}, {"say x\r", "say x\r\nsaid:[x]\r\n>: "}}},
    };
    // Each case gets a fresh shell, so history and line state never leak from one case into the
    // next.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_shell([&](ShellSession& session) {
            for (const auto& [typed, expected] : c.steps) {
                EXPECT_EQ(session.exchange(typed), expected) << testing::PrintToString(typed);
            }
        });
    }
}

TEST(CliShellEdit, History_RecallsEarlierCommandsNewestFirst) {
    run_shell([](ShellSession& session) {
        session.exchange("say one\r");
        session.exchange("say two\r");
        // Up redraws the whole line from column 1, prompt included, and clears what is left. At
        // the oldest entry it prints nothing.
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say two\033[0K");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say one\033[0K");
        EXPECT_EQ(session.exchange(kUp), "");
        EXPECT_EQ(session.exchange(kDown), "\033[1G>: say two\033[0K");
        // Down past the newest entry brings back an empty line; one more Down prints nothing.
        EXPECT_EQ(session.exchange(kDown), "\033[1G>: \033[0K");
        EXPECT_EQ(session.exchange(kDown), "");
        // A recalled entry is edited as a copy: the history keeps the original.
        session.exchange(kUp + kUp);
        // Appending to the recalled "say one" runs "say one!" and stores it as a new entry, while
        // the original stays.
        EXPECT_EQ(session.exchange("!\r"), "!\r\nsaid:[one!]\r\n>: ");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say one!\033[0K");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say two\033[0K");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say one\033[0K");
        // Running a recalled entry moves it to the front.
        EXPECT_EQ(session.exchange("\r"), "\r\nsaid:[one]\r\n>: ");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say one\033[0K");
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say one!\033[0K");
    });
}

TEST(CliShellEdit, History_KeepsNoDuplicate_AndAtMostNineCommands) {
    std::vector<std::string> shown_after_repeat, shown_after_ten;
    auto walk_up = [](ShellSession& session, std::vector<std::string>& shown) {
        // The walk stops at the first Up that prints nothing, i.e. just past the oldest entry.
        for (std::string step = session.exchange(kUp); !step.empty(); step = session.exchange(kUp)) {
            // Strips the 7-byte lead "\033[1G>: " and the trailing "\033[0K", keeping only the
            // recalled text.
            shown.push_back(step.substr(std::string("\033[1G>: ").size(),
                                        step.size() - std::string("\033[1G>: \033[0K").size()));
        }
    };
    run_shell([&](ShellSession& session) {
        session.exchange("say log\rsay free\rsay log\r");
        walk_up(session, shown_after_repeat);
    });
    run_shell([&](ShellSession& session) {
        for (int i = 1; i <= 10; ++i) {
            session.exchange("say " + std::to_string(i) + "\r");
        }
        walk_up(session, shown_after_ten);
    });
    // Repeating "say log" moves it to the front instead of adding a copy, which leaves two
    // entries.
    EXPECT_EQ(shown_after_repeat, (std::vector<std::string>{"say log", "say free"}));
    // Ten commands keep only the nine newest, so "say 1" is gone.
    EXPECT_EQ(shown_after_ten, (std::vector<std::string>{"say 10", "say 9", "say 8", "say 7", "say 6",
                                                         "say 5", "say 4", "say 3", "say 2"}));
}

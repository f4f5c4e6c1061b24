// SPDX-License-Identifier: Apache-2.0
// What the terminal sends, beyond single keys: line ends of every kind, UTF-8 text, lines longer than the
// shell keeps, and the end of the input.

#include "cli_shell_fixture.h"

#include "shell/cli_shell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using cli_test::run_shell;
using cli_test::ShellSession;

namespace {

const std::string kLeft = "\x1b[D";
const std::string kUp = "\x1b[A";
const std::string kEnd = "\x1b[F";
const std::string kPrompt = "\r\n>: ";

// Cyrillic "с" and "у" end in the bytes of the single-byte Left (0x81) and Up (0x83) keys; "日" is drawn
// two columns wide.
const std::string kEs = "\xd1\x81";
const std::string kU = "\xd1\x83";
const std::string kSun = "\xe6\x97\xa5";

struct InputCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps; // typed bytes -> expected output
};

} // namespace

TEST(CliShellInput, LineEnds_CrLfAloneAndCrLfEachRunTheLineOnce) {
    const InputCase cases[] = {
        {"LF alone", {{"say hi\n", "say hi\r\nsaid:[hi]" + kPrompt}}},
        {"CR LF", {{"say a\r\nsay b\r\n", "say a\r\nsaid:[a]" + kPrompt + "say b\r\nsaid:[b]" + kPrompt}}},
        {"CR NUL", {{"say a\r", "say a\r\nsaid:[a]" + kPrompt}, {std::string("\0", 1), ""}}},
        {"LF LF is two line ends", {{"say a\n\n", "say a\r\nsaid:[a]" + kPrompt + kPrompt}}},
        {"CR LF split over two reads", {{"say a\r", "say a\r\nsaid:[a]" + kPrompt}, {"\n", ""}}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_shell([&](ShellSession& session) {
            for (const auto& [typed, expected] : c.steps) {
                EXPECT_EQ(session.exchange(typed), expected) << testing::PrintToString(typed);
            }
        });
    }
}

TEST(CliShellInput, Utf8Text_IsInsertedAndEditedByWholeCharacters) {
    const InputCase cases[] = {
        {"letters that end in key codes are text",
         {{"say " + kEs + kU, "say " + kEs + kU}, {"\r", "\r\nsaid:[" + kEs + kU + "]" + kPrompt}}},
        {"Left steps over a character, insertion goes before it",
         {{"say " + kEs, "say " + kEs},
          {kLeft, "\033[1D"},
          {kU, "\033[4h" + kU + "\033[4l"},
          {"\r", "\r\nsaid:[" + kU + kEs + "]" + kPrompt}}},
        {"a wide character takes two columns",
         {{"say " + kSun + "x", "say " + kSun + "x"},
          {kLeft + kLeft, "\033[1D\033[2D"},
          {kEnd, "\033[11G"},
          {"\x7f\x7f", "\033[1D\033[0K\033[2D\033[0K"},
          {"\r", "\r\nsaid:[]" + kPrompt}}},
        {"backspace removes the whole character before the cursor",
         {{"say a" + kEs + "b", "say a" + kEs + "b"},
          {kLeft, "\033[1D"},
          {"\x08", "\033[1Db\033[0K\033[1D"},
          {"\r", "\r\nsaid:[ab]" + kPrompt}}},
        {"a single-byte key code outside a sequence is still the key",
         {{"say ab", "say ab"}, {"\x81", "\033[1D"}, {"\x86", "\033[10G"}}},
        {"malformed sequences are dropped whole",
         {{"say x", "say x"},
          {"\xe0\x81\x81", ""}, // overlong form: its continuation bytes are no keys
          {"\xd1"
           "y",
           "y"},              // cut short by ASCII
          {"\xff\xc0", ""},   // bytes that never occur
          {"\x1b" + kEs, ""}, // Alt and a character
          {"\r", "\r\nsaid:[xy]" + kPrompt}}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_shell([&](ShellSession& session) {
            for (const auto& [typed, expected] : c.steps) {
                EXPECT_EQ(session.exchange(typed), expected) << testing::PrintToString(typed);
            }
        });
    }
}

TEST(CliShellInput, Utf8ThatLooksLikeHistoryKeys_DoesNotRecallHistory) {
    run_shell([](ShellSession& session) {
        session.exchange("say old\r");
        EXPECT_EQ(session.exchange(kU), kU);
        EXPECT_EQ(session.exchange(kUp), "\033[1G>: say old\033[0K");
    });
}

TEST(CliShellInput, LineBeyondTheLimit_IsRefusedWithABellPerCharacter_AndRunsCut) {
    // GIVEN a terminal that types three characters more than a line may hold, then Enter
    // THEN the extra ones ring the bell instead of being echoed, and the line runs with what fits
    const size_t limit = CLI_SHELL_LINE_LENGTH_MAX;
    run_shell([&](ShellSession& session) {
        const std::string output = session.type_long(std::string(limit + 3, 'a'));
        EXPECT_EQ(output, std::string(limit, 'a') + "\a\a\a");
        EXPECT_EQ(session.exchange("\r"), "\r\n\033[31mcould not find command `" + std::string(limit, 'a') +
                                              "`, try `help`\033[0m" + kPrompt);
        // A character of several bytes is refused whole.
        const std::string almost = "say " + std::string(limit - 5, 'b');
        EXPECT_EQ(session.type_long(almost), almost);
        EXPECT_EQ(session.exchange(kSun), "\a");
        EXPECT_EQ(session.exchange("c"), "c");
        EXPECT_EQ(session.exchange("d"), "\a");
    });
}

TEST(CliShellInput, EndOfInput_RunsWhatWasSent_AnswersAndThenEndsTheShell) {
    // GIVEN a terminal that sends a command line and then closes its sending, still reading
    // THEN the shell runs the line, the answer arrives, and the shell ends by itself
    run_shell([](ShellSession& session) {
        session.type("say bye\r");
        session.close_sending();
        EXPECT_EQ(session.read(), "say bye\r\nsaid:[bye]" + kPrompt);
        EXPECT_TRUE(session.shell_ended());
    });
    // A command reading its input sees the end too, after what was sent.
    run_shell([](ShellSession& session) {
        session.type("ask\ryes");
        session.close_sending();
        EXPECT_EQ(session.read(200), "ask\r\nanswer:yes" + kPrompt);
        EXPECT_TRUE(session.shell_ended());
    });
}

// SPDX-License-Identifier: Apache-2.0
// Tab completion of command names: single matches, the grid of several, moving in it, closing it.

#include "cli_shell_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using cli_test::run_shell;
using cli_test::ShellSession;

namespace {

void noop(PipeSide*, KivoString*, void*) {}

void add_storage_like_commands(CliRegistry* registry) {
    for (const char* name : {"free", "free_blocks", "storage"}) {
        cli_registry_add_command(registry, name, CliCommandFlagDefault, noop, nullptr);
    }
}

std::string cell(const std::string& name, bool selected) {
    char padded[64];
    std::snprintf(padded, sizeof(padded), "%-30s", name.c_str());
    return selected ? "\033[7m" + std::string(padded) + "\033[0m" : std::string(padded);
}

std::vector<std::string> matching(const std::string& prefix,
                                  void (*prepare)(CliRegistry*) = add_storage_like_commands) {
    std::vector<std::string> names;
    host_test::run_device([&] {
        CliRegistry* registry = cli_registry_alloc();
        cli_test::add_test_commands(registry);
        prepare(registry);
        names = cli_test::names_in_table_order(registry, prefix);
        cli_registry_free(registry);
    });
    return names;
}

const std::string kEsc = "\x1b";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";

} // namespace

TEST(CliShellCompletion, SingleMatch_IsInsertedAtOnce) {
    run_shell(
        [](ShellSession& session) {
            EXPECT_EQ(session.exchange("sto"), "sto");
            EXPECT_EQ(session.exchange("\t"), "\033[4Gstorage\033[0K");
            EXPECT_EQ(session.exchange("\x03"), "^C\r\n>: ");
            // Completing the name in front of arguments keeps the cursor after the inserted name.
            EXPECT_EQ(session.exchange("sto x\x1b[D\x1b[D"), "sto x\033[1D\033[1D");
            EXPECT_EQ(session.exchange("\t"), "\033[4Gstorage x\033[0K\033[11G");
            EXPECT_EQ(session.exchange("\x1b[F"), "\033[13G");
        },
        {}, add_storage_like_commands);
}

TEST(CliShellCompletion, SeveralMatches_ShowAGridThatTabAndEnterUse) {
    const std::vector<std::string> names = matching("fr");
    ASSERT_EQ(names.size(), 2u);
    run_shell(
        [&](ShellSession& session) {
            session.exchange("fr");
            // Both names in one row, the first selected; the cursor goes back to the line after the "fr".
            EXPECT_EQ(session.exchange("\t"),
                      "\n\r" + cell(names[0], true) + cell(names[1], false) + "\033[0J\033[1A\033[6G");
            // Tab moves the selection right: the old name drawn plain, the new one in reverse video.
            EXPECT_EQ(session.exchange("\t"), "\033[1B\033[1G" + cell(names[0], false) + "\033[1A" +
                                                  "\033[1B\033[31G" + cell(names[1], true) + "\033[1A" +
                                                  "\033[6G");
            // Enter puts the selected name into the line and closes the list without running anything.
            const std::string column = "\033[" + std::to_string(names[1].size() + 4) + "G";
            EXPECT_EQ(session.exchange("\r"), "\033[4G" + names[1] + "\033[0K" + column + "\033[0J" + column);
            EXPECT_EQ(session.exchange("\x7f"), "\033[1D\033[0K");
        },
        {}, add_storage_like_commands);
}

TEST(CliShellCompletion, NothingToComplete_AfterTheCommandName) {
    run_shell(
        [](ShellSession& session) {
            EXPECT_EQ(session.exchange("storage "), "storage ");
            EXPECT_EQ(session.exchange("\t"), "");
            EXPECT_EQ(session.exchange("fr\t"), "fr");
        },
        {}, add_storage_like_commands);
}

TEST(CliShellCompletion, NoMatch_ShowsNoCompletions_AndALoneEscClosesIt10msLater) {
    run_shell([](ShellSession& session) {
        EXPECT_EQ(session.exchange("zzz\t"), "zzz\n\r\033[31mno completions\033[0m\033[0J\033[1A\033[7G");
        // A lone ESC is the Esc key only once 10 ms pass without another byte.
        EXPECT_EQ(session.exchange(kEsc, 9), "");
        EXPECT_EQ(session.read(2), "\033[7G\033[0J\033[7G");
        // ESC ESC is Esc at once.
        session.exchange("\t");
        EXPECT_EQ(session.exchange(kEsc + kEsc, 1), "\033[7G\033[0J\033[7G");
        // Any other key closes the list and then acts on the line.
        session.exchange("\t");
        EXPECT_EQ(session.exchange("a"), "\033[7G\033[0J\033[7Ga");
    });
}

TEST(CliShellCompletion, ArrowKeys_MoveThroughTheGridByRowAndColumn) {
    // Seven names make the grid
    //   0 1 2
    //   3 4 5
    //   6
    auto seven = [](CliRegistry* registry) {
        for (const char* name : {"g1", "g2", "g3", "g4", "g5", "g6", "g7"}) {
            cli_registry_add_command(registry, name, CliCommandFlagDefault, noop, nullptr);
        }
    };
    const std::vector<std::string> names = matching("g", seven);
    ASSERT_EQ(names.size(), 7u);
    struct Case {
        std::string keys; // from index 0
        size_t selected;
    };
    const Case cases[] = {
        {kDown, 3},
        {kDown + kDown, 6},
        {kDown + kDown + kDown, 1},           // below the last row: first row of the next column
        {kRight + kDown + kDown, 2},          // column 1 has two rows
        {kRight + kRight + kDown + kDown, 0}, // from the last column to the first
        {kUp, 5},                             // above the first row of column 0: last row of the last column
        {kRight + kUp, 6},                    // above the first row: last row of the column to the left
        {kRight + kRight + kUp, 4},
        {kLeft, 6},          // below 0 wraps to the last name
        {kLeft + kRight, 0}, // past the last name wraps to 0
        {"\t\t\t\t", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        std::string inserted;
        run_shell(
            [&](ShellSession& session) {
                session.exchange("g\t");
                session.exchange(c.keys);
                const std::string output = session.exchange("\r");
                const std::string head = "\033[4G";
                ASSERT_EQ(output.compare(0, head.size(), head), 0) << output;
                inserted = output.substr(head.size(), 2);
            },
            {}, seven);
        EXPECT_EQ(inserted, names[c.selected]);
    }
}

TEST(CliShellCompletion, MovingInTheThirdRow_RedrawsTheNamesInPlace) {
    auto seven = [](CliRegistry* registry) {
        for (const char* name : {"g1", "g2", "g3", "g4", "g5", "g6", "g7"}) {
            cli_registry_add_command(registry, name, CliCommandFlagDefault, noop, nullptr);
        }
    };
    const std::vector<std::string> names = matching("g", seven);
    run_shell(
        [&](ShellSession& session) {
            const std::string drawn = session.exchange("g\t");
            // Two full rows each end with a line break, so the cursor climbs three lines back.
            EXPECT_EQ(drawn, "g\n\r" + cell(names[0], true) + cell(names[1], false) + cell(names[2], false) +
                                 "\r\n" + cell(names[3], false) + cell(names[4], false) +
                                 cell(names[5], false) + "\r\n" + cell(names[6], false) +
                                 "\033[0J\033[3A\033[5G");
            EXPECT_EQ(session.exchange(kLeft), "\033[1B\033[1G" + cell(names[0], false) + "\033[1A" +
                                                   "\033[3B\033[1G" + cell(names[6], true) + "\033[3A" +
                                                   "\033[5G");
        },
        {}, seven);
}

// SPDX-License-Identifier: Apache-2.0
// Running commands: lookup, command threads and their stdio, flags, built-in commands, ending the shell.

#include "cli_shell_fixture.h"

#include "core/memmgr.h"

#include <device_test.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using cli_test::run_shell;
using cli_test::ShellSession;

// An unknown name prints an error in red (ESC[31m … ESC[0m) that quotes only the first word, then
// a new prompt; the check at the end shows the shell still runs commands afterwards.
TEST(CliShellCommand, UnknownName_PrintsTheRedMessageAndGoesOn) {
    run_shell([](ShellSession& session) {
        EXPECT_EQ(session.exchange("nope x\r"),
                  "nope x\r\n\033[31mcould not find command `nope`, try `help`\033[0m\r\n>: ");
        // Names match exactly.
        EXPECT_EQ(session.exchange("sa\r"),
                  "sa\r\n\033[31mcould not find command `sa`, try `help`\033[0m\r\n>: ");
        EXPECT_EQ(session.exchange("say ok\r"), "say ok\r\nsaid:[ok]\r\n>: ");
    });
}

TEST(CliShellCommand, Arguments_AreTheTextAfterTheFirstSpace_Untrimmed) {
    run_shell([](ShellSession& session) {
        // Spaces before the name are skipped. The arguments start right after the first space that
        // follows the name, so " two  spaces" keeps its leading space, but the line's trailing
        // space does not reach the command.
        EXPECT_EQ(session.exchange("  say  two  spaces \r"),
                  "  say  two  spaces \r\nsaid:[ two  spaces]\r\n>: ");
        // A name with nothing after it gives the command an empty argument string.
        EXPECT_EQ(session.exchange("say\r"), "say\r\nsaid:[]\r\n>: ");
    });
}

TEST(CliShellCommand, DefaultCommand_RunsInAThreadNamedAfterIt_WithStdioOnThePipe) {
    run_shell([](ShellSession& session) {
        // A command with the default flags runs in its own thread, named after the command.
        EXPECT_EQ(session.exchange("whoami\r"), "whoami\r\nthread:whoami\r\n>: ");
        // Bytes typed after the command line are the command's standard input.
        EXPECT_EQ(session.exchange("ask\ryes\r"), "ask\r\nanswer:yes\r\n>: ");
        // The shell reads the line editor's input again afterwards.
        EXPECT_EQ(session.exchange("say back\r"), "say back\r\nsaid:[back]\r\n>: ");
    });
}

TEST(CliShellCommand, ShellThreadCommand_RunsInsideTheShellThread) {
    run_shell(
        [](ShellSession& session) { EXPECT_EQ(session.exchange("me\r"), "me\r\nthread:CliShell\r\n>: "); },
        {},
        [](CliRegistry* registry) {
            cli_registry_add_command(registry, "me", CliCommandFlagUseShellThread, cli_test::command_whoami,
                                     nullptr);
        });
}

TEST(CliShellCommand, DontAttachStdio_LeavesTheCommandsStandardOutputOffThePipe) {
    // The "raw\r\n" that the command sends into the pipe is all that appears, followed by the
    // shell's line break. Its kivo_printf text is missing here and shows up in the device log
    // instead.
    run_shell([](ShellSession& session) { EXPECT_EQ(session.exchange("raw\r"), "raw\r\nraw\r\n\r\n>: "); });
    EXPECT_NE(host_test::device_log().find("raw stdout\r\n"), std::string::npos);
}

TEST(CliShellCommand, CtrlCWhileACommandRuns_ReachesTheCommandAsByte3) {
    run_shell([](ShellSession& session) {
        // The longer settle lets "wait_etx" start polling; only the echo arrives, with no prompt,
        // because the command is still running.
        EXPECT_EQ(session.exchange("wait_etx\r", 200), "wait_etx\r\n");
        // Byte 3 is consumed by the command's poll rather than the line editor, so no "^C"
        // appears; the prompt follows "stopped".
        EXPECT_EQ(session.exchange("\x03"), "stopped\r\n>: ");
    });
}

TEST(CliShellCommand, EndOfInputWhileACommandRunsUntilCtrlC_StopsItToo) {
    // A peer that sends nothing more can no longer press Ctrl+C: the command stops instead of running on.
    run_shell([](ShellSession& session) {
        EXPECT_EQ(session.exchange("wait_etx\r", 200), "wait_etx\r\n");
        // Once sending is closed, the command's poll returns and it prints "stopped". The shell
        // then ends, because its input is over.
        session.close_sending();
        EXPECT_EQ(session.read(), "stopped\r\n>: ");
        EXPECT_TRUE(session.shell_ended());
    });
}

TEST(CliShellCommand, Help_ListsGlobalThenBuiltInNames_ThreePerLine) {
    std::string help, question;
    std::vector<std::string> global;
    run_shell([&](ShellSession& session) {
        help = session.exchange("help\r");
        question = session.exchange("?\r");
    });
    // A second registry with the same test commands gives the table order that the help listing is
    // expected to follow for the registered names.
    host_test::run_device([&] {
        CliRegistry* registry = cli_registry_alloc();
        cli_test::add_test_commands(registry);
        global = cli_test::names_in_table_order(registry, "");
        cli_registry_free(registry);
    });
    const std::string head = "help\r\nAvailable commands:\r\n\033[32m";
    const std::string tail = "\033[0m\r\nFind out more: https://docs.vornbar.example/cli\r\n>: ";
    ASSERT_EQ(help.compare(0, head.size(), head), 0) << help;
    ASSERT_GE(help.size(), head.size() + tail.size());
    ASSERT_EQ(help.compare(help.size() - tail.size(), tail.size(), tail), 0) << help;

    // 5 test commands, then "help", "?" and "exit": cells of 30 columns, a line break after every third.
    const std::string body = help.substr(head.size(), help.size() - head.size() - tail.size());
    std::vector<std::string> names;
    size_t position = 0;
    // Each cell is 30 columns wide and its name runs up to the first space. Before the 4th and 7th
    // cells (after every third) a CRLF is expected, so 8 names take three lines.
    while (position < body.size()) {
        if (names.size() % 3 == 0 && !names.empty()) {
            ASSERT_EQ(body.compare(position, 2, "\r\n"), 0) << body;
            position += 2;
        }
        const std::string cell = body.substr(position, 30);
        names.push_back(cell.substr(0, cell.find(' ')));
        position += 30;
    }
    ASSERT_EQ(names.size(), 8u) << body;
    // The five registered names come first, in table order; the order of the three built-ins is
    // not fixed, so they are compared as a set.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), global);
    EXPECT_EQ(std::set<std::string>(names.begin() + 5, names.end()),
              (std::set<std::string>{"help", "?", "exit"}));
    // Dropping the echoed "?" and "help" leaves identical text, so "?" is an alias of help.
    EXPECT_EQ(question.substr(1), help.substr(4));
}

TEST(CliShellCommand, GlobalCommandOfABuiltInName_Wins) {
    run_shell([](ShellSession& session) { EXPECT_EQ(session.exchange("help\r"), "help\r\nsaid:[]\r\n>: "); },
              {},
              [](CliRegistry* registry) {
                  // A registered "help" is found before the built-in one; it gets no arguments,
                  // hence "said:[]".
                  cli_registry_add_command(registry, "help", CliCommandFlagUseShellThread,
                                           cli_test::command_say, nullptr);
              });
}

TEST(CliShellCommand, ExitAndCtrlD_EndTheShellWithoutAPrompt) {
    struct Case {
        const char* typed;
        const char* output;
    };
    // "exit" echoes its line and a line break. Ctrl+D (byte 4) echoes "^D" and ends the shell even
    // with text on the line, and neither case prints a new prompt.
    for (const Case c : {Case{"exit\r", "exit\r\n"}, Case{"say x\x04", "say x^D"}, Case{"\x04", "^D"}}) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        run_shell([&](ShellSession& session) {
            EXPECT_EQ(session.exchange(c.typed), c.output);
            EXPECT_TRUE(session.shell_ended());
        });
    }
}

TEST(CliShellCommand, HangingUp_EndsTheShellOnceItHasReadWhatWasSent) {
    // GIVEN a shell busy with a command that holds it for 50 ticks
    // WHEN the terminal sends another command line and the start of a third, and frees its end at once
    // THEN the shell still runs the complete command after the first, then ends (run_shell checks that it
    //      gave back the heap)
    static int runs = 0;
    // The counter is static so that the capture-less lambda below, which must convert to a command
    // callback pointer, can reach it. It is reset because a static keeps its value between runs.
    runs = 0;
    run_shell(
        [](ShellSession& session) {
            session.type("hold\r");
            // Waiting 5 ticks makes sure "hold" is already running when the next bytes arrive.
            kivo_delay_tick(5);
            // "cou" has no CR, so it is never a complete line; the session's destructor hangs up
            // right after this body.
            session.type("count\rcou");
        },
        {},
        [](CliRegistry* registry) {
            cli_registry_add_command(
                registry, "hold", CliCommandFlagDefault,
                [](PipeSide*, KivoString*, void*) { kivo_delay_tick(50); }, nullptr);
            cli_registry_add_command(
                registry, "count", CliCommandFlagDefault, [](PipeSide*, KivoString*, void*) { ++runs; },
                nullptr);
        });
    // Only the complete "count" line ran, and it ran exactly once.
    EXPECT_EQ(runs, 1);
}

TEST(CliShellCommand, BrokenPipeAtStart_EndsTheShellAtOnceAndFreesItsEnd) {
    host_test::run_device([] {
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        PipeSideBundle pipe = pipe_alloc(64, 1);
        bool greeted = false;
        // The motd callback sets `greeted`; since the pipe is already broken when the shell
        // starts, the test expects it never to be called.
        CliShell* shell = cli_shell_alloc([](void* context) { *static_cast<bool*>(context) = true; },
                                          &greeted, pipe.bobs_side, registry, nullptr);
        // The shell is told to free bobs_side itself, so the test frees only alices_side.
        cli_shell_free_pipe_on_exit(shell);
        // Freeing the terminal's end before the start leaves the shell with a broken pipe from its
        // first read.
        pipe_free(pipe.alices_side);
        cli_shell_start(shell);
        cli_shell_join(shell);
        cli_shell_free(shell);
        cli_registry_free(registry);
        EXPECT_FALSE(greeted);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
}

TEST(CliShellCommand, ShellNeverStarted_StillFreesItsPipeEndWhenAskedTo) {
    host_test::run_device([] {
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        PipeSideBundle pipe = pipe_alloc(64, 1);
        CliShell* shell = cli_shell_alloc(nullptr, nullptr, pipe.bobs_side, registry, nullptr);
        // The prompt is stored but never printed, yet it must be released by cli_shell_free for
        // the heap check to pass.
        cli_shell_set_prompt(shell, "unused");
        cli_shell_free_pipe_on_exit(shell);
        cli_shell_free(shell);
        // Freeing a shell that never started still frees its pipe end when asked to, and that
        // breaks the other side.
        EXPECT_EQ(pipe_state(pipe.alices_side), PipeStateBroken);
        pipe_free(pipe.alices_side);
        cli_registry_free(registry);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
}

// SPDX-License-Identifier: Apache-2.0
// Notifications printed above the prompt from other threads.

#include "cli_shell_fixture.h"

#include "device_fixture.h"

#include <host/halt.h>

#include <gtest/gtest.h>

#include <string>

using cli_test::run_shell;
using cli_test::ShellSession;
using device_fixture::HelperThread;

namespace {

// Prints the notification from another thread; returns what the terminal had received when the call
// returned.
size_t notify_from_thread(ShellSession& session, const char* text) {
    // Written in the helper thread right after the print returns, so it counts what reached the
    // terminal end before the call came back; the first test expects the whole notification and
    // redraw to be there by then.
    size_t shown_when_returned = 0;
    HelperThread notifier("notifier", [&] {
        // The string is made and freed by this thread, around a single print call.
        KivoString* notification = kivo_string_alloc_set_str(text);
        cli_shell_notification_print(session.shell(), notification);
        shown_when_returned = pipe_bytes_available(session.terminal());
        kivo_string_free(notification);
    });
    // Joining before the return makes sure the captured count has been written.
    notifier.join();
    return shown_when_returned;
}

} // namespace

// Each case types "say hi" and then Left, so the cursor sits before "i". With the default prompt
// ">: " (3 columns) plus 6 typed columns, the cursor is at column 9; with "dev>: " it is at column
// 12, as the expected redraws show.
TEST(CliShellNotification, PrintsTaggedLinesAboveThePrompt_AndRedrawsTheLine) {
    struct Case {
        const char* prompt;
        const char* text;
        std::string output;
    };
    // A null prompt gives the tag "[notification]" and ">: ". A text with a trailing CR LF gives
    // no empty tagged line.
    const Case cases[] = {
        {nullptr, "hello\r\nworld",
         "\033[1G\033[96m[notification]\033[0m hello\033[0m\033[0K\r\n"
         "\033[96m[notification]\033[0m world\033[0m\033[0K\r\n"
         "\033[1G>: say hi\033[0K\033[9G"},
        {"dev", "one line\r\n",
         "\033[1G\033[96m[dev]\033[0m one line\033[0m\033[0K\r\n\033[1Gdev>: say hi\033[0K\033[12G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cli_test::SessionOptions options;
        options.prompt = c.prompt;
        run_shell(
            [&](ShellSession& session) {
                session.exchange("say hi\x1b[D");
                const size_t shown = notify_from_thread(session, c.text);
                // The count equals the whole expected output, so the print did not return before
                // the shell had drawn everything.
                EXPECT_EQ(shown, c.output.size());
                EXPECT_EQ(session.read(), c.output);
                // The line is intact and the cursor where it was.
                EXPECT_EQ(session.exchange("!\r"),
                          "\033[4h!\033[4l\r\nsaid:[h!i]\r\n" + std::string(c.prompt ? "dev" : "") + ">: ");
            },
            options);
    }
}

// "zzz" plus Tab shows "no completions" below the line. After the notification, the line is
// redrawn with the cursor at column 7 (3 + 3 + 1). The list is then printed on the next row,
// everything below is cleared, and the cursor goes up one row back to column 7.
TEST(CliShellNotification, ShownCompletionList_IsDrawnAgainBelowTheLine) {
    run_shell([](ShellSession& session) {
        session.exchange("zzz\t");
        notify_from_thread(session, "note");
        EXPECT_EQ(session.read(), "\033[1G\033[96m[notification]\033[0m note\033[0m\033[0K\r\n"
                                  "\033[1G>: zzz\033[0K\033[7G"
                                  "\n\r\033[31mno completions\033[0m\033[0J\033[1A\033[7G");
    });
}

// No shell takes the notification any more; the test only needs the call to come back, and nothing
// reads the terminal.
TEST(CliShellNotification, StoppedShell_ReturnsAtOnceWithoutPrinting) {
    run_shell([](ShellSession& session) {
        session.exchange("exit\r");
        ASSERT_TRUE(session.shell_ended());
        notify_from_thread(session, "too late");
    });
}

TEST(CliShellNotificationDeathTest, FifthWaitingCaller_Crashes) {
    // GIVEN a shell busy with a command, so that it takes no notification meanwhile
    // WHEN five threads each print a notification
    // THEN the fifth finds the queue of four full
    EXPECT_EXIT(run_shell(
                    [](ShellSession& session) {
                        // "hold" (registered below) sleeps 500 ticks, so the shell takes no
                        // notification while the five threads start.
                        session.type("hold\r");
                        // Gives the shell time to start the command before the notifiers begin.
                        kivo_delay_tick(5);
                        // Static because the thread function below is a captureless lambda, so it
                        // can reach the shell only through a static.
                        static CliShell* shell = session.shell();
                        for (int i = 0; i < 5; ++i) {
                            // One tick apart, each thread blocks in its print. The first four fill
                            // the queue and the fifth must crash with the expected message.
                            KivoThread* notifier = kivo_thread_alloc_ex(
                                "notifier", 2048,
                                [](void*) -> int32_t {
                                    KivoString* text = kivo_string_alloc_set_str("note");
                                    cli_shell_notification_print(shell, text);
                                    return 0;
                                },
                                nullptr);
                            kivo_thread_start(notifier);
                            kivo_delay_tick(1);
                        }
                        // Keeps the session alive past the command, so the crash happens while
                        // this runs.
                        kivo_delay_tick(1000);
                    },
                    {},
                    [](CliRegistry* registry) {
                        cli_registry_add_command(
                            registry, "hold", CliCommandFlagDefault,
                            [](PipeSide*, KivoString*, void*) { kivo_delay_tick(500); }, nullptr);
                    }),
                testing::ExitedWithCode(host::kCrashExitStatus), "shell notification queue is full");
}

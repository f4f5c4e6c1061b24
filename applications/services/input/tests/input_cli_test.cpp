// SPDX-License-Identifier: Apache-2.0
// The "input" command typed into a real shell, beside a live input service that hears the co-processor
// model's keys.

#include "input_test_fixture.h"

#include "applications_entries.h"
#include "cli_registry.h"

#include <cli_shell_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli_test::ShellSession;
using input_test::Rig;

// Drives the "input" command through a real shell session and checks the exact text it prints and
// the events it publishes. run_with_shell registers only that command in a fresh registry and
// hands the rig and a session to each test body. After both are torn down, it checks that the free
// heap is back where it started. start() types a line and cuts the echo of that line from the
// reply, so each expectation holds only what came after it. kShellPrompt closes every finished
// command, and kUsage is the reply to every argument error.
const std::string kShellPrompt = "\r\n>: ";
const std::string kUsage = "Usage: input <command>\r\n"
                           "Commands:\r\n"
                           "\tdump - Dumps incoming input events\r\n"
                           "\tsend <key> <type> - Inject input\r\n";

// The session lives in its own scope, so it is destroyed, and a dump still running is ended,
// before the registry is freed and the free heap is compared with free_before.
void run_with_shell(const std::function<void(Rig& rig, ShellSession& session)>& body) {
    input_test::run_with_input([&](Rig& rig) {
        // Measured inside the input rig, so only the registry, the command and the session count
        // against it, not the link or the service.
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        cli_registry_add_command_ex(registry, "input", CliCommandFlagDefault, input_cli_command, nullptr,
                                    2048);
        {
            ShellSession session(registry);
            body(rig, session);
        }
        cli_registry_free(registry);
        EXPECT_EQ(memmgr_get_free_heap(), free_before) << "heap not given back";
    });
}

// Types a command line; returns what followed the echo of the line.
std::string start(ShellSession& session, const std::string& line) {
    const std::string output = session.exchange(line + "\r");
    // rfind(prefix, 0) == 0 means the reply starts with the echo: for "input" the reply must begin
    // with "input\r\n".
    EXPECT_EQ(output.rfind(line + "\r\n", 0), 0U) << output;
    // std::min keeps substr from throwing when the reply is shorter than the echo; for "input" (5
    // characters) it skips 7 characters, the line plus "\r\n".
    return output.substr(std::min(output.size(), line.size() + 2));
}

TEST(InputCliTest, Usage_ForMissingUnknownOrBadArguments) {
    run_with_shell([](Rig& rig, ShellSession& session) {
        // Covers no subcommand, an unknown one, missing arguments, an unknown type, and key names
        // that are shortened or lowercase, so only full enumerator names are accepted.
        for (const char* line : {"input", "input nope", "input send", "input send InputKeyOk",
                                 "input send InputKeyOk InputTypeBogus", "input send Ok InputTypeShort",
                                 "input send inputkeyok InputTypeShort"}) {
            SCOPED_TRACE(line);
            EXPECT_EQ(start(session, line), kUsage + kShellPrompt);
        }
        // No rejected line may publish anything; collect stops after 100 quiet ticks.
        EXPECT_TRUE(rig.events.collect(100).empty());
    });
}

TEST(InputCliTest, Send_PublishesExactlyTheNamedEvent) {
    run_with_shell([](Rig& rig, ShellSession& session) {
        // A successful send prints nothing before the prompt.
        EXPECT_EQ(start(session, "input send InputKeyOk InputTypeShort"), kShellPrompt);
        EXPECT_EQ(start(session, "input send InputKeySettings InputTypeRepeat"), kShellPrompt);
        const std::vector<input_test::Received> received = rig.events.collect(100);
        ASSERT_EQ(received.size(), 2U);
        EXPECT_EQ(received[0].event.key, InputKeyOk);
        EXPECT_EQ(received[0].event.type, InputTypeShort);
        // Injected events carry sequence number 0 and source 0, unlike presses that come over the
        // link, which are numbered from 1.
        EXPECT_EQ(received[0].event.sequence_number, 0U);
        EXPECT_EQ(received[0].event.sequence_source, 0U);
        EXPECT_EQ(received[1].event.key, InputKeySettings);
        EXPECT_EQ(received[1].event.type, InputTypeRepeat);
        EXPECT_EQ(received[1].event.sequence_number, 0U);
    });
}

TEST(InputCliTest, Dump_PrintsEventsUntilCtrlC) {
    run_with_shell([](Rig& rig, ShellSession& session) {
        // dump answers with its banner only and then keeps the session until Ctrl+C.
        EXPECT_EQ(start(session, "input dump"), "Press CTRL+C to stop\r\n");
        // One click of Back gives Press, Short and Release, each printed with its key and type
        // enumerator names.
        ASSERT_TRUE(rig.keys.click(coproc::KeysService::Button::Back));
        EXPECT_EQ(session.read(200), "key: InputKeyBack type: InputTypePress\r\n"
                                     "key: InputKeyBack type: InputTypeShort\r\n"
                                     "key: InputKeyBack type: InputTypeRelease\r\n");
        // "\x03" is Ctrl+C; the command returns and only the prompt follows.
        EXPECT_EQ(session.exchange("\x03", 200), kShellPrompt);
        // Unsubscribed: later keys print nothing.
        ASSERT_TRUE(rig.keys.move_switch(3));
        EXPECT_EQ(session.read(200), "");
        // A connection that goes away ends a dump too (the session's end waits for the command).
        EXPECT_EQ(start(session, "input dump"), "Press CTRL+C to stop\r\n");
    });
}

} // namespace

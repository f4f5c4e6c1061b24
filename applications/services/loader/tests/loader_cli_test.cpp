// SPDX-License-Identifier: Apache-2.0
// The "loader" command typed into a real shell, beside a live loader over the system's tables.

#include "loader_i.h"
#include "loader_test_fixture.h"

#include "applications_entries.h"
#include "cli_registry.h"

#include "core/kernel.h"

#include <cli_shell_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using cli_test::ShellSession;
using loader_test::Events;

const std::string kShellPrompt = "\r\n>: ";
const std::string kUsage = "Usage:\r\n"
                           "loader <cmd> <args>\r\n"
                           "Cmd list:\r\n"
                           "\topen <Application Name:string>\t - Open application by name\r\n"
                           "\tkill\t - Kill the current application\r\n";

void run_with_shell(const std::function<void(Loader* loader, Events& events, ShellSession& session)>& body) {
    loader_test::run_with_loader([&](Loader* loader, Events& events) {
        // The start-up hooks run beside the test: let them settle before counting the heap.
        kivo_delay_ms(1000);
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        cli_registry_add_command_ex(registry, "loader", CliCommandFlagDefault, loader_cli_command, nullptr,
                                    2048);
        {
            ShellSession session(registry);
            body(loader, events, session);
        }
        cli_registry_free(registry);
        EXPECT_EQ(memmgr_get_free_heap(), free_before) << "heap not given back";
    });
}

// Runs a command line; returns what it printed between the echo of the line and the next prompt.
std::string run(ShellSession& session, const std::string& line) {
    const std::string output = session.exchange(line + "\r");
    const std::string echo = line + "\r\n";
    EXPECT_EQ(output.rfind(echo, 0), 0U) << output;
    EXPECT_GE(output.size(), echo.size() + kShellPrompt.size()) << output;
    EXPECT_EQ(output.substr(output.size() - std::min(output.size(), kShellPrompt.size())), kShellPrompt)
        << output;
    if (output.size() < echo.size() + kShellPrompt.size()) {
        return output;
    }
    return output.substr(echo.size(), output.size() - echo.size() - kShellPrompt.size());
}

TEST(LoaderCliTest, Usage_ForMissingOrUnknownSubcommand) {
    run_with_shell([](Loader*, Events&, ShellSession& session) {
        EXPECT_EQ(run(session, "loader"), kUsage);
        EXPECT_EQ(run(session, "loader start Vorn"), kUsage);
        EXPECT_EQ(run(session, "loader open"), "No application provided\r\n");
    });
}

// "open" goes through the desktop (its tests run it); "kill" asks the loader directly.
TEST(LoaderCliTest, Kill) {
    run_with_shell([](Loader* loader, Events& events, ShellSession& session) {
        EXPECT_EQ(run(session, "loader kill"), "No app running\r\n");
        ASSERT_TRUE(loader_test::start_app(loader, events, "clock"));
        kivo_delay_ms(50); // (its signal callback is installed just after its thread starts)
        EXPECT_EQ(run(session, "loader kill"), "App stopped successfully\r\n");
        EXPECT_TRUE(events.next_is(LoaderEventTypeApplicationStopped));
        EXPECT_EQ(run(session, "loader kill"), "No app running\r\n");
    });
}

} // namespace

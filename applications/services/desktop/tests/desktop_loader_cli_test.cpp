// SPDX-License-Identifier: Apache-2.0
// "loader open" typed into a real shell asks the desktop to replace the running application.

#include "desktop_test_fixture.h"

#include "applications_entries.h"
#include "cli_registry.h"
#include "gui.h"
#include "loader_i.h"

#include "core/kernel.h"
#include "core/record.h"

#include <cli_shell_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using cli_test::ShellSession;
using desktop_test::Rig;

const std::string kShellPrompt = "\r\n>: ";

// What a command line printed between the echo of the line and the next prompt.
std::string run(ShellSession& session, const std::string& line) {
    const std::string output = session.exchange(line + "\r");
    const std::string echo = line + "\r\n";
    if (output.rfind(echo, 0) != 0 || output.size() < echo.size() + kShellPrompt.size()) {
        ADD_FAILURE() << output;
        return output;
    }
    return output.substr(echo.size(), output.size() - echo.size() - kShellPrompt.size());
}

TEST(DesktopLoaderCliTest, OpenReplacesTheRunningApplication_FailsOnlyWhenRequestsPileUp) {
    desktop_test::run([](Rig& rig) {
        ASSERT_TRUE(rig.wait_running("Vorn"));
        CliRegistry* registry = cli_registry_alloc();
        cli_registry_add_command_ex(registry, "loader", CliCommandFlagDefault, loader_cli_command, nullptr,
                                    2048);
        {
            ShellSession session(registry);
            EXPECT_EQ(run(session, "loader open"), "No application provided\r\n");
            // By application id, with the rest of the line trimmed as its arguments.
            EXPECT_EQ(run(session, "loader open clock   two  words"), "");
            ASSERT_TRUE(rig.wait_running("Clock"));
            EXPECT_STREQ(rig.loader->app.args, "two  words");
            // By a quoted table name, without arguments.
            EXPECT_EQ(run(session, "loader open \"Custom\"   "), "");
            ASSERT_TRUE(rig.wait_running("Custom"));
            EXPECT_EQ(rig.loader->app.args, nullptr);

            // GIVEN the desktop held up on the GUI lock with three requests waiting.
            auto* gui = static_cast<Gui*>(kivo_record_open(RECORD_GUI));
            gui_lock(gui);
            EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "vorn", nullptr));
            kivo_delay_ms(10);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(desktop_replace_current_app(rig.desktop, "apps_menu", nullptr));
            }
            EXPECT_EQ(run(session, "loader open clock"), "Failed to launch clock");
            gui_unlock(gui);
            kivo_record_close(RECORD_GUI);
            EXPECT_TRUE(rig.wait_running("AppsMenu"));
        }
        cli_registry_free(registry);
    });
}

} // namespace

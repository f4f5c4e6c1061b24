// SPDX-License-Identifier: Apache-2.0
// The command "matter" in a real shell: its sub-shell, texts and live events.

#include "matter_test_fixture.h"

#include <cli_shell_fixture.h>
#include <gtest/gtest.h>

namespace {

using coproc::MatterService;
using matter_test::MatterOptions;
using matter_test::Rig;
using matter_test::run_with_matter;

// The banner and notification texts: the colour from matter_cli_switch_color, then the reset
// sequence.
constexpr const char* kOff = "Switch: \033[31mOFF\033[0m";
constexpr const char* kOn = "Switch: \033[32mON\033[0m";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs `body` with a shell whose registry holds "matter", already inside the sub-shell.
void with_sub_shell(Rig& rig, const std::function<void(cli_test::ShellSession& session)>& body) {
    (void)rig;
    CliRegistry* registry = cli_registry_alloc();
    // A null context is enough, since matter_cli_command opens the service's record itself.
    cli_registry_add_command(registry, "matter", CliCommandFlagDefault, matter_cli_command, nullptr);
    {
        cli_test::ShellSession session(registry);
        const std::string entered = session.exchange("matter\r");
        // Entering prints the banner (OFF on a fresh service), a blank line and the sub-shell's
        // prompt.
        EXPECT_TRUE(contains(entered, std::string(kOff) + "\r\n\r\nmatter>: ")) << entered;
        body(session);
    }
    // Freed only after the session, and with it the shell using this registry, has ended at the
    // close of the scope.
    cli_registry_free(registry);
}

TEST(MatterCli, CommandsPrintTheirTexts) {
    run_with_matter([](Rig& rig) {
        with_sub_shell(rig, [&](cli_test::ShellSession& session) {
            struct Case {
                const char* line;
                const char* expected;
            };
            // Missing, unknown or extra words print the usage; of these lines only "reset" reaches
            // the co-processor.
            const Case cases[] = {
                {"fabrics", "device is not commissioned to any fabric\r\n"},
                {"switch", "Usage: switch <state>\r\n  state: on|off\r\n"},
                {"switch maybe", "Usage: switch <state>\r\n  state: on|off\r\n"},
                {"switch on off", "Usage: switch <state>\r\n  state: on|off\r\n"},
                {"startup", "Usage: startup <mode>\r\n  mode: off|on|toggle|last\r\n"},
                {"startup sometimes", "Usage: startup <mode>\r\n  mode: off|on|toggle|last\r\n"},
                {"reset", "Done. Please do a manual hardware reset of both chips.\r\n"},
            };
            for (const Case& c : cases) {
                const std::string output = session.exchange(std::string(c.line) + "\r");
                EXPECT_TRUE(contains(output, c.expected)) << c.line << ": " << output;
            }
            // One reset arrived, and both startup lines were refused before any mode was sent.
            EXPECT_EQ(rig.model.reset_count(), 1U);
            EXPECT_FALSE(rig.model.startup_mode().has_value());

            (void)session.exchange("switch ON\r");
            EXPECT_TRUE(rig.model.switch_state());
            (void)session.exchange("startup Toggle\r");
            // Case-insensitive: "Toggle" is mode 2.
            EXPECT_EQ(rig.model.startup_mode(), std::optional<uint8_t>(2));

            // A longer wait of 200 for the commissioning round trip over the intercom.
            const std::string comm = session.exchange("comm\r", 200);
            EXPECT_TRUE(contains(comm, std::string("Manual pairing code : ") + MatterService::kManualCode +
                                           "\r\nQR code payload     : " + MatterService::kQrCode +
                                           "\r\nReady to pair for   : 900 seconds\r\n"))
                << comm;
            // The events of the commissioning are shown as they come.
            const std::string shown = comm + session.read(200);
            EXPECT_TRUE(contains(shown, "Commissioning status: started")) << shown;
            EXPECT_TRUE(contains(shown, "Commissioning status: complete")) << shown;
            EXPECT_TRUE(
                contains(session.exchange("fabrics\r"), "device is commissioned to one or more fabrics\r\n"));

            // A controller of the network switches the device off.
            ASSERT_TRUE(rig.model.toggle_switch());
            // The switch was on after "switch ON", so the toggle turns it off, and the event is
            // shown as a notification with the "[matter]" prefix.
            EXPECT_TRUE(contains(session.read(200), std::string("[matter]\033[0m ") + kOff)) << kOff;
        });
    });
}

TEST(MatterCli, FailedCommissioningIsReported) {
    MatterOptions options;
    // The node never answers, so commissioning runs into the one-second timeout; the 1100 wait
    // below covers it.
    options.outcome = MatterService::Outcome::Silent;
    run_with_matter(
        [](Rig& rig) {
            with_sub_shell(rig, [](cli_test::ShellSession& session) {
                const std::string output = session.exchange("comm\r", 1100);
                EXPECT_TRUE(contains(output, "\033[31mfailed to enable commissioning\r\n\033[0m")) << output;
            });
        },
        options);
}

// The sub-shell ends on Ctrl+C and on "exit" (back at the outer prompt), and with the end of the input or
// the client's disconnection (the outer shell ends too); no thread is left behind either way.
TEST(MatterCli, SubShellEnds) {
    run_with_matter([](Rig& rig) {
        // Either way out must land at the outer prompt, whose text ends in ">: " without "matter".
        for (const char* leave : {"\x03", "exit\r"}) {
            with_sub_shell(rig, [&](cli_test::ShellSession& session) {
                const std::string output = session.exchange(leave, 50);
                EXPECT_TRUE(output.size() >= 3 && output.substr(output.size() - 3) == ">: ") << output;
                EXPECT_FALSE(contains(output, "matter>: ")) << output;
                // The outer shell runs commands again.
                EXPECT_TRUE(contains(session.exchange("matter\r"), "matter>: "));
                (void)session.exchange("\x03");
            });
        }
        // Closing the sending side ends the input: both the sub-shell and the outer shell must end
        // within 1000.
        with_sub_shell(rig, [](cli_test::ShellSession& session) {
            session.close_sending();
            ASSERT_TRUE(host_test::wait_until([&] { return session.shell_ended(); }, 1000));
        });
        // A hang-up must end both shells, so the session closes with no thread left.
        with_sub_shell(rig, [](cli_test::ShellSession& session) { session.hang_up(); });
    });
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The board command "audio" in a shell.

#include "audio_test_fixture.h"
#include "cli_shell_fixture.h"

#include "cli_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace audio_test {
namespace {

// kivo_puts appends the newline, so each line printed as "...\r" shows here as "...\r\n".
constexpr const char* kUsage = "Usage:\r\naudio start <path>\r\naudio stop\r\n";

// What the command printed for `line`, without the echo of the line and the next prompt.
std::string run(cli_test::ShellSession& session, const std::string& line) {
    // The shell echoes the line with \r\n and ends with a fresh prompt. Both are checked and cut
    // off, so "" means the command printed nothing.
    std::string output = session.exchange(line + "\r", 50);
    const std::string echo = line + "\r\n";
    const std::string prompt = "\r\n>: ";
    EXPECT_EQ(output.substr(0, echo.size()), echo);
    EXPECT_GE(output.size(), echo.size() + prompt.size());
    EXPECT_EQ(output.substr(output.size() - prompt.size()), prompt);
    return output.substr(echo.size(), output.size() - echo.size() - prompt.size());
}

TEST(AudioCommand, Texts) {
    run_with_audio(
        [](Device&) {
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command_ex(registry, "audio", CliCommandFlagParallelSafe, audio_cli_command,
                                        nullptr, 4096);
            {
                cli_test::ShellSession session(registry);
                EXPECT_EQ(run(session, "audio"), kUsage);
                EXPECT_EQ(run(session, "audio start"), kUsage);
                EXPECT_EQ(run(session, "audio play /ext/s.snd"),
                          std::string("Invalid command play\r\n") + kUsage);
                EXPECT_EQ(run(session, "audio start /ext/missing.snd"),
                          "File /ext/missing.snd does not exist\r\n");
                EXPECT_EQ(run(session, "audio start /ext/empty.snd"),
                          "Failed to play file /ext/empty.snd\r\n");
                // None of the failures above reached the SAI. Missing paths stop in the command,
                // and the empty file fails in the service before any start.
                EXPECT_TRUE(playbacks().empty());

                // The quotes keep the space in the path; success prints nothing.
                EXPECT_EQ(run(session, "audio start \"/ext/a sound.snd\""), "");
                ASSERT_EQ(playbacks().size(), 1u);
                EXPECT_TRUE(playbacks()[0].running);
                EXPECT_EQ(run(session, "audio stop"), "");
                // audio_stop only queues a message, and playback ends at the next buffer event
                // after the queued half, so the test waits before checking.
                kivo_delay_tick(200);
                EXPECT_FALSE(playbacks()[0].running);
            }
            cli_registry_free(registry);
        },
        {.files = {{"empty.snd", ""}, {"a sound.snd", snd(tone(44100))}}});
}

} // namespace
} // namespace audio_test

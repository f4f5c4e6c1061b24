// SPDX-License-Identifier: Apache-2.0
// A shell over TCP: greeting, prompt, commands, and clients that do not disturb each other.

#include "cli_socket_fixture.h"

#include "version.h"

#include "core/thread.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using cli_socket_test::kPrompt;
using cli_socket_test::run_with_server;

// Registers "hello" with default flags and no context; it prints one fixed line that the tests
// wait for.
void add_hello(CliRegistry* registry) {
    cli_registry_add_command(
        registry, "hello", CliCommandFlagDefault,
        [](PipeSide*, KivoString*, void*) { kivo_printf("hello from the device\r\n"); }, nullptr);
}

// Builds the greeting's version line from the same getters the device uses, so the test holds no
// fixed version text. "-dirty" follows the hash only when the dirty flag is set, for example
// "Firmware version: b v (h-dirty built on d)\r\n".
std::string version_line() {
    const Version* v = version_get();
    char line[256];
    std::snprintf(line, sizeof(line), "Firmware version: %s %s (%s%s built on %s)\r\n",
                  version_get_gitbranch(v), version_get_version(v), version_get_githash(v),
                  version_get_dirty_flag(v) ? "-dirty" : "", version_get_builddate(v));
    return line;
}

TEST(CliSocketShell, Client_GetsTheGreetingThenAPromptAndRunsCommands) {
    run_with_server(
        [](uint16_t port) {
            net_test::TcpClient client;
            ASSERT_TRUE(client.connect(port));
            ASSERT_TRUE(client.wait_for(kPrompt));
            // Once the prompt has arrived, received() holds the whole greeting: the coloured
            // banner, the version line and the prompt.
            const std::string greeting = client.received();
            EXPECT_NE(greeting.find("\033[1;36m"), std::string::npos) << "the banner is in colour";
            EXPECT_NE(greeting.find("|____/  \\__,_||_|"), std::string::npos) << "the banner spells the name";
            const size_t version = greeting.find(version_line());
            ASSERT_NE(version, std::string::npos) << greeting;
            // Nothing may sit between the version line and the prompt, and nothing may follow the
            // prompt, so the greeting ends exactly with the version line and then one prompt.
            EXPECT_EQ(greeting.substr(version + version_line().size()), kPrompt);

            ASSERT_TRUE(client.send("help\r"));
            ASSERT_TRUE(client.wait_for("Available commands:"));
            ASSERT_TRUE(client.wait_for(kPrompt));
            // The help listing includes the command the test registered, not only the built-in
            // ones.
            EXPECT_NE(client.received().find("hello"), std::string::npos);

            ASSERT_TRUE(client.send("hello\r"));
            EXPECT_TRUE(client.wait_for("hello from the device\r\n"));
            EXPECT_TRUE(client.wait_for(kPrompt));
        },
        add_hello);
}

// Two connections to one server each get their own shell thread and their own line buffer.
TEST(CliSocketShell, TwoClients_HaveTheirOwnShells_ExitClosesOnlyOne) {
    run_with_server(
        [](uint16_t port) {
            net_test::TcpClient first;
            net_test::TcpClient second;
            ASSERT_TRUE(first.connect(port));
            ASSERT_TRUE(second.connect(port));
            ASSERT_TRUE(first.wait_for(kPrompt));
            ASSERT_TRUE(second.wait_for(kPrompt));

            // Half a line in each: neither sees the other's keys.
            ASSERT_TRUE(first.send("hel"));
            // If the two shells shared one input line, the first would receive "helexlo" and would
            // not print the hello line.
            ASSERT_TRUE(second.send("ex"));
            ASSERT_TRUE(first.send("lo\r"));
            ASSERT_TRUE(first.wait_for("hello from the device\r\n"));
            ASSERT_TRUE(first.wait_for(kPrompt));

            // Completes "exit" on the second shell only; the server closes that connection.
            ASSERT_TRUE(second.send("it\r"));
            ASSERT_TRUE(second.wait_closed());
            // The only bytes left after the close are the echo of "exit" and its line end, with no
            // prompt after them.
            EXPECT_EQ(second.unread(), "exit\r\n") << "exit ends the shell without a prompt";

            ASSERT_TRUE(first.send("hello\r"));
            EXPECT_TRUE(first.wait_for("hello from the device\r\n"));
            EXPECT_TRUE(first.wait_for(kPrompt));
            // The first shell keeps running after the other shell's exit.
            EXPECT_FALSE(first.closed());
        },
        add_hello);
}

} // namespace

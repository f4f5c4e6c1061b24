// SPDX-License-Identifier: Apache-2.0
// The board command "status_lights" in a real shell.

#include "status_lights_test_fixture.h"

#include <cli_shell_fixture.h>
#include <gtest/gtest.h>

namespace {

using status_lights_test::Rig;
using status_lights_test::run_with_lights;

TEST(StatusLightsCli, SetsAStaticColourFromRedGreenBlue) {
    run_with_lights([](Rig& rig) {
        // Waiting for the boot brightness command fixes the payload indexes: 0 is the brightness,
        // and 1 and 2 are the presets.
        ASSERT_TRUE(rig.wait_for_commands(1));
        CliRegistry* registry = cli_registry_alloc();
        cli_registry_add_command(registry, "status_lights", CliCommandFlagDefault, status_lights_cli_command,
                                 nullptr);
        {
            cli_test::ShellSession session(registry);
            (void)session.exchange("status_lights 255 0 0\r");
            ASSERT_TRUE(rig.wait_for_commands(2));
            // Expects preset 1 (static colour), then b 0, g 0, r 255, a 255, three zero bytes and
            // id 0.
            EXPECT_EQ(rig.coproc.payloads()[1],
                      (std::vector<uint8_t>{1, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0}));
            (void)session.exchange("status_lights 1 2 3\r");
            ASSERT_TRUE(rig.wait_for_commands(3));
            // "1 2 3" means red 1, green 2, blue 3, so the bytes b, g, r read 3, 2, 1.
            EXPECT_EQ(rig.coproc.payloads()[2], (std::vector<uint8_t>{1, 3, 2, 1, 255, 0, 0, 0, 0, 0, 0, 0}));

            // Covers out-of-range values, too few arguments, non-numeric ones, none at all, and
            // too many.
            const char* const bad[] = {"status_lights 256 0 0", "status_lights -1 0 0",
                                       "status_lights 1 2",     "status_lights a b c",
                                       "status_lights",         "status_lights 1 2 3 4"};
            for (const char* line : bad) {
                const std::string output = session.exchange(std::string(line) + "\r");
                EXPECT_NE(output.find("Usage:\r\nstatus_lights <0-255> <0-255> <0-255>\r\n"),
                          std::string::npos)
                    << line << ": " << output;
            }
            // None of the bad lines reached the co-processor.
            EXPECT_EQ(rig.coproc.count(), 3U);
        }
        cli_registry_free(registry);
    });
}

} // namespace

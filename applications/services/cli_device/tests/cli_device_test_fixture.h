// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a test body on a simulated device with the global command registry "cli" as the command line's
// start-up hook builds it, optionally beside a live storage service over a fresh temporary card; the body
// talks to the commands through real shells (cli_test::ShellSession).
//
//   cli_device_test::run_with_cli([](CliRegistry* registry) {
//       cli_test::ShellSession session(registry);
//       EXPECT_EQ(session.exchange("echo hi\r"), ...);
//   });

#include "cli_registry.h"
#include "storage_test_fixture.h"

#include <cli_shell_fixture.h>

#include <functional>
#include <string>

namespace cli_device_test {

struct CliOptions {
    bool debug_flag = false; // the backup registers' debug flag as the device boots
    // With a storage service (its fixture wakes every few ticks, so long stretches of virtual time cost real
    // time there: tests that wait for hours run without it).
    bool with_storage = false;
    storage_test::StorageOptions storage;
};

void run_with_cli(const std::function<void(CliRegistry* registry)>& body, const CliOptions& options = {});

// The command's output, without the echo of the typed line and the prompt that follows it.
std::string run_command(cli_test::ShellSession& session, const std::string& line, uint32_t settle = 20);

// True when the registry holds a command of that name.
bool has_command(CliRegistry* registry, const char* name);

} // namespace cli_device_test

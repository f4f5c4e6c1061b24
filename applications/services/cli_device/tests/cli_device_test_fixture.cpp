// SPDX-License-Identifier: Apache-2.0
#include "cli_device_test_fixture.h"

#include "applications_entries.h"
#include "kivo_hal_nvm.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace cli_device_test {

void run_with_cli(const std::function<void(CliRegistry* registry)>& body, const CliOptions& options) {
    const auto run = [&] {
        if (options.debug_flag) {
            // The flag is written before cli_on_system_start runs, so the start-up hook sees the
            // chosen debug state.
            kivo_hal_nvm_set_flag(KivoHalNvmFlagDebug);
        } else {
            kivo_hal_nvm_clear_flag(KivoHalNvmFlagDebug);
        }
        cli_on_system_start();
        CliRegistry* registry = static_cast<CliRegistry*>(kivo_record_open("cli"));
        body(registry);
        // The record is closed before it is destroyed, and the destroy is checked to succeed; the
        // registry itself is freed only after the record no longer names it.
        kivo_record_close("cli");
        EXPECT_TRUE(kivo_record_destroy("cli"));
        cli_registry_free(registry);
    };
    if (options.with_storage) {
        storage_test::run_with_storage([&](Storage*) { run(); }, options.storage);
    } else {
        host_test::run_device(run, options.storage.device);
    }
}

std::string run_command(cli_test::ShellSession& session, const std::string& line, uint32_t settle) {
    std::string output = session.exchange(line + "\r", settle);
    const std::string echo = line + "\r\n";
    // Both trims apply only on an exact match, e.g. typing "echo hi" with output "echo
    // hi\r\nhi\r\n>: " returns "hi"; any other output passes through unchanged.
    if (output.rfind(echo, 0) == 0) {
        output.erase(0, echo.size());
    }
    const std::string prompt = "\r\n>: ";
    if (output.size() >= prompt.size() &&
        output.compare(output.size() - prompt.size(), prompt.size(), prompt) == 0) {
        output.erase(output.size() - prompt.size());
    }
    return output;
}

bool has_command(CliRegistry* registry, const char* name) {
    KivoString* key = kivo_string_alloc_set_str(name);
    // Only the found flag is used; the looked-up command is discarded and the key is freed before
    // returning.
    CliRegistryCommand command = {};
    const bool found = cli_registry_get_command(registry, key, &command);
    kivo_string_free(key);
    return found;
}

} // namespace cli_device_test

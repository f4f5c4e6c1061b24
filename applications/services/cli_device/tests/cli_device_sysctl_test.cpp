// SPDX-License-Identifier: Apache-2.0
// "sysctl": the debug switch with the debug-only commands it brings, and the backup volume's lock.

#include "cli_device_test_fixture.h"

#include "kivo_hal_nvm.h"
#include "storage.h"

#include "core/record.h"

#include <gtest/gtest.h>

#include <string>

using cli_device_test::has_command;
using cli_device_test::run_command;
using cli_device_test::run_with_cli;
using cli_test::ShellSession;

namespace {

// Without the debug flag the usage lists only "debug".
constexpr const char* kUsage =
    "Usage:\r\nsysctl <cmd>\r\nCmd list:\r\n\tdebug - enables or disables debug mode\r\n";
// This line is added to kUsage only while the debug flag is set.
constexpr const char* kUsageDebug = "\tstorage_bkp_unlock - locks or unlocks backup storage\r\n";
constexpr const char* kDebugCommands[] = {"gpio", "factory_reset", "otp"};

// Looks each name up in the registry directly, without running the command.
void expect_debug_commands(CliRegistry* registry, bool present) {
    for (const char* name : kDebugCommands) {
        EXPECT_EQ(has_command(registry, name), present) << name;
    }
}

FS_Error write_to_bkp() {
    Storage* storage = static_cast<Storage*>(kivo_record_open(RECORD_STORAGE));
    // mkdir is the probe of whether /bkp takes writes. The directory is removed again, so every
    // call starts from the same card, and only mkdir's result is returned.
    const FS_Error error = storage_common_mkdir(storage, "/bkp/probe");
    (void)storage_common_remove(storage, "/bkp/probe");
    kivo_record_close(RECORD_STORAGE);
    return error;
}

} // namespace

TEST(CliDeviceSysctl, DebugSwitch_SetsTheFlagAndAddsOrRemovesTheDebugCommands) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        expect_debug_commands(registry, false);

        EXPECT_EQ(run_command(session, "sysctl debug 1"), "Debug enabled.");
        EXPECT_TRUE(kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug));
        expect_debug_commands(registry, true);
        // Any answer other than "not found" shows that gpio was registered and runs; its usage
        // text is checked elsewhere.
        EXPECT_NE(run_command(session, "gpio"), "\033[31mcould not find command `gpio`, try `help`\033[0m");

        EXPECT_EQ(run_command(session, "sysctl debug 0"), "Debug disabled.");
        EXPECT_FALSE(kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug));
        expect_debug_commands(registry, false);
        EXPECT_EQ(run_command(session, "otp"), "\033[31mcould not find command `otp`, try `help`\033[0m");
    });
}

TEST(CliDeviceSysctl, DebugFlagAtStart_RegistersTheDebugCommands) {
    // The flag is set before the start-up hook runs, and the hook alone brings in the debug
    // commands.
    run_with_cli([](CliRegistry* registry) { expect_debug_commands(registry, true); }, {.debug_flag = true});
}

TEST(CliDeviceSysctl, DebugSwitch_AnythingButZeroOrOne_PrintsItsUsageAndChangesNothing) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        // The empty argument gives the message with nothing after "--".
        for (const char* argument : {"2", "on", "", "-1"}) {
            EXPECT_EQ(run_command(session, std::string("sysctl debug ") + argument),
                      std::string("sysctl debug: illegal option -- ") + argument +
                          "\r\nusage: sysctl debug <1|0>");
        }
        EXPECT_FALSE(kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug));
        expect_debug_commands(registry, false);
    });
}

TEST(CliDeviceSysctl, OtherSubcommands_PrintTheUsage_WithTheBackupLineOnlyInDebug) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            EXPECT_EQ(run_command(session, "sysctl"), kUsage);
            EXPECT_EQ(run_command(session, "sysctl reboot"), kUsage);
            // Without the debug flag the backup lock is not a subcommand at all.
            EXPECT_EQ(run_command(session, "sysctl storage_bkp_unlock 1"), kUsage);
            // The refused unlock left the backup volume locked.
            EXPECT_EQ(write_to_bkp(), FSE_DENIED);

            (void)run_command(session, "sysctl debug 1");
            EXPECT_EQ(run_command(session, "sysctl"), std::string(kUsage) + kUsageDebug);
            (void)run_command(session, "sysctl debug 0");
        },
        {.with_storage = true});
}

TEST(CliDeviceSysctl, BackupUnlock_InDebug_UnlocksAndLocksTheBackupVolume) {
    run_with_cli(
        [](CliRegistry* registry) {
            ShellSession session(registry);
            // Backup storage starts locked even with the debug flag set.
            EXPECT_EQ(write_to_bkp(), FSE_DENIED);
            EXPECT_EQ(run_command(session, "sysctl storage_bkp_unlock 1"), "Backup storage unlocked.");
            EXPECT_EQ(write_to_bkp(), FSE_OK);
            EXPECT_EQ(run_command(session, "sysctl storage_bkp_unlock 0"), "Backup storage locked.");
            EXPECT_EQ(write_to_bkp(), FSE_DENIED);
            EXPECT_EQ(
                run_command(session, "sysctl storage_bkp_unlock yes"),
                "sysctl storage_bkp_unlock: illegal option -- yes\r\nusage: sysctl storage_bkp_unlock <1|0>");
            // A value other than 1 or 0 leaves the lock as it was.
            EXPECT_EQ(write_to_bkp(), FSE_DENIED);
        },
        {.debug_flag = true, .with_storage = true});
}

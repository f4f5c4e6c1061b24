// SPDX-License-Identifier: Apache-2.0
#include "applications.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Pins every generated table's row count, so adding or removing a row in any table means changing
// the matching expectation here as well.
TEST(ApplicationTables, EveryTableHasItsRows) {
    EXPECT_EQ(KORVEL_SERVICES_COUNT, 24u);
    EXPECT_EQ(KORVEL_SYSTEM_APPS_COUNT, 5u);
    EXPECT_EQ(KORVEL_APPS_COUNT, 4u);
    EXPECT_EQ(KORVEL_SETTINGS_APPS_COUNT, 6u);
    EXPECT_EQ(KORVEL_DEBUG_APPS_COUNT, 17u);
    EXPECT_EQ(KORVEL_ON_SYSTEM_START_COUNT, 5u);
    EXPECT_EQ(KORVEL_CLI_COMMANDS_COUNT, 15u);
    EXPECT_STREQ(KORVEL_AUTORUN_APP_NAME, "");
    // The boot order depends on the first and last rows.
    EXPECT_STREQ(KORVEL_SERVICES[0].name, "CliIntercomSrv");
    // Beside the two ends, this pins the loader service at index 12, so a row inserted or removed
    // ahead of it fails here.
    EXPECT_STREQ(KORVEL_SERVICES[12].name, "LoaderSrv");
    EXPECT_STREQ(KORVEL_SERVICES[23].name, "MatterSrv");
}

// The loader finds applications by id, the shell commands by name, the services start by thread name:
// a duplicate would shadow a row.
TEST(ApplicationTables, IdsAndNamesAreUnique_AndRowsAreComplete) {
    std::set<std::string> service_names, app_ids, commands;
    for (size_t i = 0; i < KORVEL_SERVICES_COUNT; ++i) {
        const KorvelInternalApplication& row = KORVEL_SERVICES[i];
        // std::set::insert returns false in .second when the name is already present, so a
        // duplicate fails this check, and the streamed name says which one it was.
        EXPECT_TRUE(service_names.insert(row.name).second) << row.name;
        EXPECT_NE(row.app, nullptr);
        EXPECT_GT(row.stack_size, 0u);
        // A stack size must be a positive multiple of 4: 2048 passes, while 2050 is positive but
        // fails the remainder check.
        EXPECT_EQ(row.stack_size % 4, 0u);
    }
    // Each app table is paired with its count so that one loop covers all four. The ids go into
    // one shared set, so the same appid in two different tables also counts as a duplicate.
    const std::pair<const KorvelInternalApplication*, size_t> app_tables[] = {
        {KORVEL_SYSTEM_APPS, KORVEL_SYSTEM_APPS_COUNT},
        {KORVEL_APPS, KORVEL_APPS_COUNT},
        {KORVEL_SETTINGS_APPS, KORVEL_SETTINGS_APPS_COUNT},
        {KORVEL_DEBUG_APPS, KORVEL_DEBUG_APPS_COUNT},
    };
    for (const auto& [table, count] : app_tables) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(app_ids.insert(table[i].appid).second) << table[i].appid;
            EXPECT_NE(table[i].app, nullptr);
            // Every application row, and every shell command row below, must carry the default
            // flags.
            EXPECT_EQ(table[i].flags, KorvelInternalApplicationFlagDefault);
        }
    }
    for (size_t i = 0; i < KORVEL_CLI_COMMANDS_COUNT; ++i) {
        EXPECT_TRUE(commands.insert(KORVEL_CLI_COMMANDS[i].name).second) << KORVEL_CLI_COMMANDS[i].name;
        EXPECT_EQ(KORVEL_CLI_COMMANDS[i].flags, CliCommandFlagDefault);
    }
}

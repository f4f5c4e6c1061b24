// SPDX-License-Identifier: Apache-2.0
// "log": forwarding the log to a connection and the level it sets for its time.

#include "cli_device_test_fixture.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using cli_device_test::run_command;
using cli_device_test::run_with_cli;
using cli_test::ShellSession;

namespace {

constexpr const char* kBanner = "Use <log ?> to list available log levels\r\nPress CTRL+C to stop...\r\n";
constexpr uint32_t kStopSettle = 150; // the command looks for Ctrl+C at least every 100 ms

std::string start_log(ShellSession& session, const std::string& line) {
    session.type(line + "\r");
    return session.read();
}

// Ctrl+C; returns what came until the prompt.
std::string stop_log(ShellSession& session) {
    session.type("\x03");
    return session.read(kStopSettle);
}

} // namespace

TEST(CliDeviceLog, ForwardsLogLinesAtTheCurrentLevelUntilCtrlC) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        EXPECT_EQ(start_log(session, "log"), std::string("log\r\nCurrent log level: info\r\n") + kBanner);
        kivo_log_print_format(KivoLogLevelInfo, "Probe", "seen %d", 1);
        kivo_log_print_format(KivoLogLevelDebug, "Probe", "not seen");
        const std::string forwarded = session.read();
        EXPECT_NE(forwarded.find("\033[0;32m[I][Probe] \033[0mseen 1\r\n"), std::string::npos) << forwarded;
        EXPECT_EQ(forwarded.find("not seen"), std::string::npos) << forwarded;

        EXPECT_EQ(stop_log(session), "\r\n>: ");
        // Nothing reaches the connection once the session ended.
        kivo_log_print_format(KivoLogLevelInfo, "Probe", "after");
        EXPECT_EQ(run_command(session, "echo done"), "done\r\n");
    });
}

TEST(CliDeviceLog, LevelArgument_HoldsForTheSessionOnly) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        kivo_log_set_level(KivoLogLevelWarn);
        EXPECT_EQ(start_log(session, "log debug"),
                  std::string("log debug\r\nCurrent log level: debug\r\n") + kBanner);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelDebug);
        kivo_log_print_format(KivoLogLevelDebug, "Probe", "debug line");
        EXPECT_NE(session.read().find("[D][Probe] \033[0mdebug line\r\n"), std::string::npos);
        (void)stop_log(session);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelWarn);

        // "default" is Info while it runs.
        (void)start_log(session, "log default");
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelInfo);
        (void)stop_log(session);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelWarn);
        kivo_log_set_level(KivoLogLevelInfo);
    });
}

TEST(CliDeviceLog, UnknownLevel_ListsTheLevelsAndEnds) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output = run_command(session, "log ?");
        EXPECT_EQ(
            output.rfind("<log> — start logging using the current level from the system settings\r\n", 0), 0U)
            << output;
        for (const char* level : {"default", "none", "error", "warn", "info", "debug", "trace"}) {
            EXPECT_NE(output.find(std::string("<log ") + level + ">"), std::string::npos) << level;
        }
        EXPECT_EQ(output.find("Press CTRL+C"), std::string::npos);
        EXPECT_EQ(run_command(session, "log Info"), output); // names are case-sensitive
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelInfo);
    });
}

// Two connections each run "log <level>" and end in either order: afterwards the level from before the
// first one is back, and while one remains its level holds.
TEST(CliDeviceLog, OverlappingSessions_RestoreTheLevelFromBeforeTheFirst) {
    struct Order {
        bool first_ends_first;
        KivoLogLevel between; // in force after the first of the two ended
    };
    for (const Order order : {Order{true, KivoLogLevelTrace}, Order{false, KivoLogLevelDebug}}) {
        run_with_cli([&](CliRegistry* registry) {
            kivo_log_set_level(KivoLogLevelError);
            auto first = std::make_unique<ShellSession>(registry);
            auto second = std::make_unique<ShellSession>(registry);
            (void)start_log(*first, "log debug");
            (void)start_log(*second, "log trace");
            EXPECT_EQ(kivo_log_get_level(), KivoLogLevelTrace);

            ShellSession& ends_first = order.first_ends_first ? *first : *second;
            ShellSession& ends_last = order.first_ends_first ? *second : *first;
            (void)stop_log(ends_first);
            EXPECT_EQ(kivo_log_get_level(), order.between);
            // The second one ends by its connection going away.
            ends_last.hang_up();
            EXPECT_EQ(kivo_log_get_level(), KivoLogLevelError);
            kivo_log_set_level(KivoLogLevelInfo);
        });
    }
}

TEST(CliDeviceLog, SessionWithoutLevel_LeavesTheLevelToTheOthers) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession plain(registry);
        ShellSession tracing(registry);
        (void)start_log(plain, "log");
        (void)start_log(tracing, "log trace");
        (void)stop_log(plain);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelTrace);
        (void)stop_log(tracing);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelInfo);
    });
}

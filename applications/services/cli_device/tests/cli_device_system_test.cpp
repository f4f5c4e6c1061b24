// SPDX-License-Identifier: Apache-2.0
// The general commands (uptime, free, free_blocks, echo, top) and where the start-up hook puts the commands.

#include "cli_device_test_fixture.h"

#include "core/kernel.h"
#include "core/memmgr.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using cli_device_test::run_command;
using cli_device_test::run_with_cli;
using cli_test::ShellSession;

namespace {

struct UptimeCase {
    uint32_t seconds;
    const char* text;
};

} // namespace

TEST(CliDeviceUptime, PrintsDaysHoursMinutesSecondsSinceStart) {
    // The cases rise in order because the clock only moves forward; the assert before each wait
    // stops the test if a case's time has already passed.
    const UptimeCase cases[] = {
        {0, "Uptime: 00d 00h 00m 00s"},
        {59, "Uptime: 00d 00h 00m 59s"},
        {3600 + 60, "Uptime: 00d 01h 01m 00s"},
        {86400 + 2 * 3600 + 3 * 60 + 4, "Uptime: 01d 02h 03m 04s"},
        {12 * 86400 + 23 * 3600 + 59 * 60 + 59, "Uptime: 12d 23h 59m 59s"},
    };
    run_with_cli([&](CliRegistry* registry) {
        ShellSession session(registry);
        for (const UptimeCase& c : cases) {
            // GIVEN the clock 100 ms into that second
            const uint32_t target = c.seconds * 1000 + 100;
            ASSERT_LT(kivo_get_tick(), target);
            kivo_delay_tick(target - kivo_get_tick());
            EXPECT_EQ(run_command(session, "uptime"), c.text);
        }
    });
}

TEST(CliDeviceFree, PrintsTheHeapAndPoolFigures) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output = run_command(session, "free");
        // The pool figures must be exactly 0, while the heap figures are checked only against each
        // other and the heap's total.
        const std::regex pattern(
            "Free heap size: (\\d+)\r\nTotal heap size: (\\d+)\r\nMinimum heap size: (\\d+)\r\n"
            "Maximum heap block: (\\d+)\r\nPool free: 0\r\nMaximum pool block: 0\r\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(output, match, pattern)) << output;
        const size_t free_heap = std::stoul(match[1]);
        EXPECT_EQ(std::stoul(match[2]), memmgr_get_total_heap());
        // The lowest free heap ever seen and the largest free block cannot exceed what is free
        // now.
        EXPECT_LE(std::stoul(match[3]), free_heap);
        EXPECT_LE(std::stoul(match[4]), free_heap);
        EXPECT_GT(std::stoul(match[4]), 0U);
    });
}

TEST(CliDeviceFree, FreeBlocks_ListsEveryFreeBlockOnce) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        const std::string output = run_command(session, "free_blocks");
        const std::regex line("A (0x[0-9a-f]+) S (\\d+)\r\n");
        size_t blocks = 0;
        size_t largest = 0;
        std::string rest = output;
        // Each match must start at the beginning of what is left, and nothing may remain at the
        // end, so the output holds only lines of this form.
        for (std::smatch match; std::regex_search(rest, match, line); rest = match.suffix()) {
            EXPECT_EQ(match.position(0), 0) << output;
            ++blocks;
            largest = std::max<size_t>(largest, std::stoul(match[2]));
        }
        EXPECT_TRUE(rest.empty()) << output;
        EXPECT_GE(blocks, 1U);
        // The largest block is the heap's largest free block (give or take what the shell held meanwhile).
        EXPECT_GE(largest + 8192, memmgr_heap_get_max_free_block());
    });
}

TEST(CliDeviceEcho, PrintsTheArgumentsAsTyped) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        // The two spaces survive, so the arguments are printed as they were typed.
        EXPECT_EQ(run_command(session, "echo hello  world"), "hello  world\r\n");
        EXPECT_EQ(run_command(session, "echo"), "\r\n");
    });
}

TEST(CliDeviceTop, IntervalZero_PrintsOneScreenWithTheHeader) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        // Advances the clock to 3h25m7s so the header's uptime can be matched exactly.
        kivo_delay_tick(3 * 3600 * 1000 + 25 * 60 * 1000 + 7 * 1000);
        const std::string output = run_command(session, "top 0");
        // The screen, line by line (each line ends in "clear to the end of the line").
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t end = output.find("\033[0K\r\n"); end != std::string::npos;
             at = end + 6, end = output.find("\033[0K\r\n", at)) {
            lines.push_back(output.substr(at, end - at));
        }
        // After the last line the screen ends with "clear to the end of the screen".
        EXPECT_EQ(output.substr(at), "\033[0J") << output;
        ASSERT_GE(lines.size(), 5U) << output;

        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            lines[0], match, std::regex("Threads: (\\d+), ISR Time: \\d+\\.\\d\\d%, Uptime: 3h25m7s")))
            << lines[0];
        // The screen has 4 fixed lines (summary, heap, blank, header) and one row per thread
        // counted in the summary.
        EXPECT_EQ(lines.size(), 4 + std::stoul(match[1])) << output;
        EXPECT_TRUE(std::regex_match(lines[1],
                                     std::regex("Heap: total \\d+, free \\d+, minimum \\d+, max block \\d+")))
            << lines[1];
        EXPECT_EQ(lines[2], "");
        char header[128];
        // The expected header is built with the same column widths as the rows.
        snprintf(header, sizeof(header), "%-17s %-20s %-10s %5s %12s %6s %10s %7s %5s", "AppID", "Name",
                 "State", "Prio", "Stack start", "Stack", "Stack Min", "Heap", "%CPU");
        EXPECT_EQ(lines[3], header);
        // The command's own thread, named after it, is among the rows.
        const std::regex own_row("\\S+ +top +Running +16   0x[0-9a-f]{8,} +\\d+ +\\d+ +0 +\\d+\\.\\d");
        size_t own = 0;
        for (size_t i = 4; i < lines.size(); ++i) {
            own += std::regex_match(lines[i], own_row) ? 1 : 0;
        }
        EXPECT_EQ(own, 1U) << output;
        // With interval 0 the single screen is drawn without moving the cursor home.
        EXPECT_EQ(output.find("\033[1;1H"), std::string::npos);
    });
}

TEST(CliDeviceTop, Interval_RedrawsFromHomeUntilCtrlC) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        // GIVEN screens at 0, 500 and 1000 ms, and Ctrl+C between two looks for it (every 50 ms) after that
        session.type("top 500\r");
        // The short read takes the screen drawn at time 0.
        const std::string first = session.read(10);
        // At 1225 ms the screens at 0, 500 and 1000 ms are out. Ctrl+C falls between the looks at
        // 1200 and 1250 ms, before the screen due at 1500 ms, so exactly 3 screens are drawn.
        kivo_delay_tick(1225);
        session.type("\x03");
        const std::string output = first + session.read(200);
        size_t screens = 0;
        for (size_t at = output.find("\033[1;1HThreads: "); at != std::string::npos;
             at = output.find("\033[1;1HThreads: ", at + 1)) {
            ++screens;
        }
        EXPECT_EQ(screens, 3U) << output;
        // Ctrl+C ends the command and the prompt returns.
        EXPECT_TRUE(output.size() >= 4 && output.compare(output.size() - 4, 4, "\n>: ") == 0) << output;
    });
}

TEST(CliDeviceTop, BadInterval_PrintsTheUsage) {
    run_with_cli([](CliRegistry* registry) {
        ShellSession session(registry);
        EXPECT_EQ(run_command(session, "top soon"),
                  "top: illegal option -- soon\r\nusage: top [interval ms]");
        // A negative interval is refused like text, and the argument is echoed as typed.
        EXPECT_EQ(run_command(session, "top -5"), "top: illegal option -- -5\r\nusage: top [interval ms]");
    });
}

// The board's own commands get CliCommandFlagParallelSafe and 4096 bytes of stack, while the
// command table's rows keep the default flag and 2048 bytes.
TEST(CliDeviceRegistration, BoardCommandsAreParallelSafeWith4096_TableRowsKeepTheirOwn) {
    run_with_cli([](CliRegistry* registry) {
        struct Expected {
            const char* name;
            CliCommandFlag flags;
            size_t stack;
        };
        const Expected expected[] = {
            {"device_info", CliCommandFlagParallelSafe, 4096},
            {"sysctl", CliCommandFlagParallelSafe, 4096},
            {"date", CliCommandFlagParallelSafe, 4096},
            {"sl_cli", CliCommandFlagParallelSafe, 4096},
            {"uptime", CliCommandFlagDefault, 2048},
            {"log", CliCommandFlagDefault, 2048},
            {"top", CliCommandFlagDefault, 2048},
            {"free", CliCommandFlagDefault, 2048},
            {"free_blocks", CliCommandFlagDefault, 2048},
            {"echo", CliCommandFlagDefault, 2048},
        };
        for (const Expected& e : expected) {
            // Each lookup allocates its name string and frees it after the checks.
            KivoString* name = kivo_string_alloc_set_str(e.name);
            CliRegistryCommand command = {};
            EXPECT_TRUE(cli_registry_get_command(registry, name, &command)) << e.name;
            EXPECT_EQ(command.flags, e.flags) << e.name;
            EXPECT_EQ(command.stack_depth, e.stack) << e.name;
            kivo_string_free(name);
        }
    });
}

// SPDX-License-Identifier: Apache-2.0
// The SSD1320 driver as the OLED controller model sees it: the bring-up sequence and malformed tables.

#include "ssd1320.h"
#include "ssd1320_i.h"

#include "kivo_hal_gpio.h"
#include "kivo_hal_spi.h"

#include "core/kernel.h"

#include <device_test.h>
#include <host/halt.h>
#include <oled_controller.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Leaves something in the controller's memory, as a warm reset would.
void scribble_memory() {
    // Data/command high so the bytes land in the model's memory as data; kMemoryRows ×
    // kMemoryColumns bytes of 0xA5 fill all of it, so any byte init fails to clear stays visible.
    kivo_hal_gpio_init(&gpio_back_display_dc, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    const std::vector<uint8_t> bytes(host::OledController::kMemoryRows * host::OledController::kMemoryColumns,
                                     0xA5);
    kivo_hal_spi_acquire(&kivo_hal_spi_bus_handle_back_display);
    ASSERT_TRUE(kivo_hal_spi_bus_tx(&kivo_hal_spi_bus_handle_back_display, bytes.data(), bytes.size(), 100));
    kivo_hal_spi_release(&kivo_hal_spi_bus_handle_back_display);
}

TEST(Ssd1320, InitSendsTheTableClearsTheMemoryThenPowersAndWakesThePanel) {
    host::OledController& oled = host::oled_controller();
    host_test::run_device([&] {
        scribble_memory();
        // Without the scribble in place, the all-zero check below would pass even if init cleared
        // nothing.
        ASSERT_EQ(oled.memory_byte(100, 40), 0xA5);
        // Taking the difference leaves out the scribble's bytes; init must send exactly one frame,
        // 6400 bytes of zeros.
        const uint64_t data_before = oled.data_bytes();
        ssd1320_init();
        EXPECT_EQ(oled.data_bytes() - data_before, SSD1320_FRAME_SIZE);
    });

    // The table's commands and the clearing window while the supply is off, then the wake-up with it on.
    const std::vector<std::pair<Bytes, bool>> expected = {
        {{0xAE}, false},
        {{0xD5, 0x22}, false},
        {{0xA8, 0x4F}, false},
        {{0xD3, 0x78}, false},
        {{0xA2, 0x00}, false},
        {{0xA1}, false},
        {{0xC0}, false},
        {{0xDA, 0x32}, false},
        {{0x81, 0x27}, false},
        {{0xBC, 0x10}, false},
        {{0xD9, 0x42}, false},
        {{0xDB, 0x30}, false},
        {{0xAD, 0x10}, false},
        {{0xD8, 0xD5, 0xF0, 0x21}, false},
        {{0xBE, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F},
         false},
        {{0x20, 0x00}, false},
        {{0xA4}, false},
        {{0xA6}, false},
        {{0x21, 0x00, 0x4F}, false},
        {{0x22, 0x00, 0x9F}, false},
        {{0xAF}, true},
    };
    // Each command carries the supply level seen when it arrived; the window's six-byte transfer
    // shows as its two three-byte commands, both before the supply goes on.
    const std::vector<host::OledController::Command> seen = oled.commands();
    // Checked first so the indexing in the loop below stays in range.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].bytes, expected[i].first) << "command " << i;
        EXPECT_EQ(seen[i].supplied, expected[i].second) << "command " << i;
    }
    EXPECT_EQ(oled.protocol_errors(), 0U) << testing::PrintToString(oled.errors());
    EXPECT_TRUE(oled.display_on());
    EXPECT_TRUE(oled.supply_on());
    // 0x27 comes from the table's contrast entry; init sends no other contrast command.
    EXPECT_EQ(oled.contrast(), 0x27);
    // The window covered the panel's rows of memory: every one of them is dark now.
    for (size_t row = 0; row < SSD1320_HEIGHT; ++row) {
        for (size_t column = 0; column < host::OledController::kMemoryColumns; ++column) {
            ASSERT_EQ(oled.memory_byte(row, column), 0) << row << "," << column;
        }
    }
    EXPECT_EQ(oled.picture(), host::BackPicture{});
}

// Each case runs in its own process and must crash with the interpreter's message: 16 exceeds
// SSD1320_INIT_COMMAND_MAX, {0, 0xAE, 0, 0xAF} leaves at at 4 with no end marker, and {254} fails
// at + 1 < 1 before any delay is read.
TEST(Ssd1320DeathTest, MalformedInitTable_Crashes) {
    struct Case {
        const char* name;
        Bytes table;
        const char* message;
    };
    const Case cases[] = {
        {"length 16", {16, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, "command too long"},
        {"command past the end", {0, 0xAE, 1, 0x81}, "runs past its end"},
        {"no end marker", {0, 0xAE, 0, 0xAF}, "runs past its end"},
        {"delay without its time", {254}, "runs past its end"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(host_test::run_device([&] {
                        // The interpreter expects the bus to be held, as ssd1320_init holds it.
                        kivo_hal_spi_acquire(&kivo_hal_spi_bus_handle_back_display);
                        ssd1320_run_init_table(c.table.data(), c.table.size());
                    }),
                    testing::ExitedWithCode(host::kCrashExitStatus),
                    std::string("SSD1320 init table: ") + c.message)
            << c.name;
    }
}

TEST(Ssd1320, WellFormedTableWithDelayRunsToItsEnd) {
    host::OledController& oled = host::oled_controller();
    host_test::run_device([&] {
        const Bytes table = {0, 0xAE, SSD1320_INIT_DELAY, 20, 1, 0x81, 0x40, SSD1320_INIT_END, 0, 0xAF};
        // ssd1320_init does not run here, so the data/command pin is set up directly before the
        // interpreter writes it.
        kivo_hal_gpio_init(&gpio_back_display_dc, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
        kivo_hal_spi_acquire(&kivo_hal_spi_bus_handle_back_display);
        const uint32_t start = kivo_get_tick();
        ssd1320_run_init_table(table.data(), table.size());
        // The 20 in the delay entry must show up as at least 20 ticks.
        EXPECT_GE(kivo_get_tick() - start, 20U);
        kivo_hal_spi_release(&kivo_hal_spi_bus_handle_back_display);
    });
    // Commands come back in table order, one per command entry, with the delay entry sending
    // nothing.
    const std::vector<host::OledController::Command> seen = oled.commands();
    ASSERT_EQ(seen.size(), 2U); // nothing after the end marker
    EXPECT_EQ(seen[0].bytes, Bytes{0xAE});
    EXPECT_EQ(seen[1].bytes, (Bytes{0x81, 0x40}));
    EXPECT_EQ(oled.protocol_errors(), 0U);
}

} // namespace

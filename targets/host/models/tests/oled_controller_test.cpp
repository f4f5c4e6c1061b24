// SPDX-License-Identifier: Apache-2.0
// The OLED controller model as the hardware layer drives it: what it refuses, and how its settings move and
// light the picture.

#include "oled_controller.h"

#include "kivo_hal_gpio.h"
#include "kivo_hal_spi.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every transfer in these tests goes over the back display's bus.
const KivoHalSpiBusHandle* bus() {
    return &kivo_hal_spi_bus_handle_back_display;
}

// One transfer of command bytes, then data bytes (either may be empty).
void transfer(const Bytes& commands, const Bytes& data = {}) {
    // Acquire and release bracket both phases, so the command bytes and the data bytes form one
    // transfer. The cut-short case below depends on where that transfer ends.
    kivo_hal_spi_acquire(bus());
    if (!commands.empty()) {
        // DC low marks the bytes that follow as commands; DC high marks them as data.
        kivo_hal_gpio_write(&gpio_back_display_dc, false);
        (void)kivo_hal_spi_bus_tx(bus(), commands.data(), commands.size(), 100);
    }
    if (!data.empty()) {
        kivo_hal_gpio_write(&gpio_back_display_dc, true);
        (void)kivo_hal_spi_bus_tx(bus(), data.data(), data.size(), 100);
    }
    kivo_hal_spi_release(bus());
}

// The picture test shows that the panel stays dark until the power-enable pin is driven high, even
// with the display on.
void power_up_pins() {
    kivo_hal_gpio_init(&gpio_back_display_dc, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
    kivo_hal_gpio_init(&gpio_back_display_power_en, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
    kivo_hal_gpio_write(&gpio_back_display_power_en, true);
}

// Each case expects exactly one error of its own, so counts and error texts must not carry over
// from one run_device call to the next.
TEST(OledController, BytesItCannotMakeSenseOfAreCountedAndKept) {
    const struct {
        Bytes commands;
        Bytes data;
        const char* error; // none: no error
    } cases[] = {
        {{0x81, 0x10, 0xA1, 0x21, 0x00, 0x4F}, {0x12}, nullptr},
        {{0x42}, {}, "unknown command 42"},
        {{0x21, 0x00, 0x50}, {}, "parameter out of range: 21 00 50"},
        {{0x22, 0x10, 0x0F}, {}, "parameter out of range: 22 10 0F"},
        {{0xA8, 0x0E}, {}, "parameter out of range: A8 0E"},
        {{0x81}, {0x00}, "data byte while command 81 waits for parameters"},
        {{0xBE, 0x01, 0x02}, {}, "command cut short by the end of the transfer: BE 01 02"},
    };
    for (const auto& c : cases) {
        host::OledController& oled = host::oled_controller();
        host_test::run_device([&] {
            power_up_pins();
            transfer(c.commands, c.data);
        });
        // A valid transfer must leave no error. The recorded error texts are printed to explain a
        // failure.
        if (c.error == nullptr) {
            EXPECT_EQ(oled.protocol_errors(), 0U) << testing::PrintToString(oled.errors());
            continue;
        }
        EXPECT_EQ(oled.protocol_errors(), 1U) << c.error;
        ASSERT_EQ(oled.errors().size(), 1U) << c.error;
        EXPECT_EQ(oled.errors()[0], c.error);
    }
}

// Each case changes one setting from the firmware's values and shows where the same memory pixel
// lands. Remap off mirrors it to the far column, and reversed COM scan mirrors it to the last row.
// A smaller offset or start line moves it down one row. A 40-row multiplex leaves memory row 0
// unshown.
TEST(OledController, WiringAndSettingsPlaceMemoryOnThePanel) {
    // A single level-15 pixel: memory row 0, low nibble of byte 0.
    const struct {
        const char* name;
        Bytes settings;
        int x; // where it shows; -1: nowhere
        int y;
    } cases[] = {
        {"as the firmware sets it", {0xA1, 0xC0, 0xD3, 0x78, 0xA2, 0x00, 0xA8, 0x4F}, 0, 0},
        {"segment remap off", {0xA0, 0xC0, 0xD3, 0x78, 0xA2, 0x00, 0xA8, 0x4F}, 159, 0},
        {"COM scan reversed", {0xA1, 0xC8, 0xD3, 0x78, 0xA2, 0x00, 0xA8, 0x4F}, 0, 79},
        {"offset one less", {0xA1, 0xC0, 0xD3, 0x77, 0xA2, 0x00, 0xA8, 0x4F}, 0, 1},
        {"start line one less", {0xA1, 0xC0, 0xD3, 0x78, 0xA2, 0x9F, 0xA8, 0x4F}, 0, 1},
        {"40 rows only, the middle ones", {0xA1, 0xC0, 0xD3, 0x78, 0xA2, 0x00, 0xA8, 0x27}, -1, -1},
    };
    for (const auto& c : cases) {
        host::OledController& oled = host::oled_controller();
        host_test::run_device([&] {
            power_up_pins();
            transfer(c.settings);
            // The column window and the row window are both just 0, so the single data byte 0x0F
            // puts level 15 in the low nibble of memory byte 0.
            transfer({0x21, 0x00, 0x00, 0x22, 0x00, 0x00}, {0x0F});
        });
        const host::OledController::Levels levels = oled.levels();
        for (int y = 0; y < host::kBackPanelHeight; ++y) {
            for (int x = 0; x < host::kBackPanelWidth; ++x) {
                // Every other pixel must stay 0, so a stray lit pixel also fails the case. An x of
                // -1 never matches, so that case requires the whole panel to be dark.
                const uint8_t want = x == c.x && y == c.y ? 15 : 0;
                ASSERT_EQ(levels[y * host::kBackPanelWidth + x], want) << c.name << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(oled.protocol_errors(), 0U) << c.name;
    }
}

TEST(OledController, WindowedWritesWrapInsideTheWindowInEitherDirection) {
    // Mode 0 writes horizontally and mode 1 vertically. The window is columns 10 to 11 and rows 5
    // to 6, four bytes in all, so the fifth byte wraps onto the first.
    for (const uint8_t mode : {0, 1}) {
        host::OledController& oled = host::oled_controller();
        host_test::run_device([&] {
            power_up_pins();
            transfer({0x20, mode, 0x21, 0x0A, 0x0B, 0x22, 0x05, 0x06}, {1, 2, 3, 4, 5});
        });
        // Horizontal: along the row first; vertical: down the column first; the fifth byte wraps to the
        // start.
        const Bytes expected = mode == 0 ? Bytes{5, 2, 3, 4} : Bytes{5, 3, 2, 4};
        // Trace for horizontal: 1 goes to (5,10), 2 to (5,11), 3 to (6,10), 4 to (6,11), then 5 to
        // (5,10), giving {5,2,3,4}. For vertical, 2 goes to (6,10) and 3 to (5,11), giving
        // {5,3,2,4}.
        EXPECT_EQ((Bytes{oled.memory_byte(5, 10), oled.memory_byte(5, 11), oled.memory_byte(6, 10),
                         oled.memory_byte(6, 11)}),
                  expected)
            << "mode " << int(mode);
        // Column 12 lies outside the window and stays 0, which proves that writes wrap rather than
        // run on.
        EXPECT_EQ(oled.memory_byte(5, 12), 0);
    }
}

// The steps run in order inside one device run. The pixel is written while the display is off and
// the supply is off, then the display, the supply and the contrast are changed one at a time.
TEST(OledController, PictureIsDarkWithoutSupplyOrDisplayAndDimsWithTheContrast) {
    host::OledController& oled = host::oled_controller();
    auto white = [&] { return oled.picture()[0]; };
    host_test::run_device([&] {
        kivo_hal_gpio_init(&gpio_back_display_dc, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
        // DC is set up, but the power-enable pin is left untouched. This transfer configures the
        // panel, writes one level-15 pixel at memory byte 0 and sets contrast 127.
        transfer({0xA1, 0xD3, 0x78, 0xA8, 0x4F, 0x21, 0x00, 0x00, 0x22, 0x00, 0x00, 0x81, 0x7F}, {0x0F});
        EXPECT_EQ(white(), 0) << "display off, no supply";
        // 0xAF turns the display on, but the picture must stay dark without the supply.
        transfer({0xAF});
        EXPECT_EQ(white(), 0) << "no supply";
        // Once the supply is on, contrast 127 already gives full white, and so does 255. Only
        // lower contrasts dim the pixel, and 0x08 is dimmer than 0x10.
        power_up_pins();
        EXPECT_EQ(white(), 255) << "contrast 127";
        // The panel view must follow the picture both when the panel lights up and when it goes
        // dark.
        EXPECT_EQ(host::panel_view().back()[0], 255) << "published";
        transfer({0x81, 0xFF});
        EXPECT_EQ(white(), 255) << "contrast 255";
        transfer({0x81, 0x10});
        const uint8_t dim = white();
        EXPECT_GT(dim, 0);
        EXPECT_LT(dim, 255);
        transfer({0x81, 0x08});
        EXPECT_LT(white(), dim);
        // 0xAE turns the display off, and the picture goes dark again.
        transfer({0xAE});
        EXPECT_EQ(white(), 0) << "display off";
        EXPECT_EQ(host::panel_view().back()[0], 0) << "published";
    });
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
#include "ssd1320.h"
#include "ssd1320_i.h"

#include "kivo_hal_gpio.h"
#include "kivo_hal_spi.h"

#include "core/check.h"
#include "core/kernel.h"

#include <array>

namespace {

// Limit for each SPI transfer, a whole 6400-byte frame included, since ssd1320_draw sends the
// frame as one transfer.
constexpr uint32_t kTimeoutMs = 100;
// Zero bytes per clearing transfer; 6400 divides by 32, so clear_memory sends 200 blocks, exactly
// one frame's worth.
constexpr size_t kClearBlock = 32;
// Waits in ssd1320_init: after the supply is switched off and the pins are set, after the supply
// is switched on, and after display on before returning.
constexpr uint32_t kPowerSettleMs = 1;
constexpr uint32_t kSupplySettleMs = 5;
constexpr uint32_t kWakeSettleMs = 10;

constexpr uint8_t kDisplayOff = 0xAE;
constexpr uint8_t kDisplayOn = 0xAF;
constexpr uint8_t kSetContrast = 0x81;
// The whole memory as the panel shows it: columns 0 … 79 (two pixels each), rows 0 … 159.
constexpr uint8_t kAddressWindow[] = {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F};

const KivoHalSpiBusHandle* bus() {
    return &kivo_hal_spi_bus_handle_back_display;
}

// A timed-out transfer is not retried: the next frame or setting goes out in full again.
void send(const uint8_t* bytes, size_t size) {
    (void)kivo_hal_spi_bus_tx(bus(), bytes, size, kTimeoutMs);
}

// The pin is written before the transfer starts, so every byte of the transfer goes out with that
// level; send_data sets it high the same way.
void send_command(const uint8_t* bytes, size_t size) {
    kivo_hal_gpio_write(&gpio_back_display_dc, false);
    send(bytes, size);
}

void send_data(const uint8_t* bytes, size_t size) {
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    send(bytes, size);
}

// Points the write window at the whole memory, then streams zeros into it; the caller must already
// hold the bus.
void clear_memory() {
    send_command(kAddressWindow, sizeof(kAddressWindow));
    const std::array<uint8_t, kClearBlock> zeros{};
    for (size_t sent = 0; sent < SSD1320_FRAME_SIZE; sent += kClearBlock) {
        send_data(zeros.data(), zeros.size());
    }
}

} // namespace

// clang-format off
const uint8_t ssd1320_init_table[SSD1320_INIT_TABLE_SIZE] = {
    0, 0xAE,             // display off
    1, 0xD5, 0x22,       // clock divider and oscillator
    1, 0xA8, 0x4F,       // multiplex ratio: 80 rows
    1, 0xD3, 0x78,       // display offset
    1, 0xA2, 0x00,       // display start line
    0, 0xA1,             // segment remap
    0, 0xC0,             // COM scan direction
    1, 0xDA, 0x32,       // COM pins
    1, 0x81, 0x27,       // contrast
    1, 0xBC, 0x10,       // pre-charge voltage
    1, 0xD9, 0x42,       // pre-charge period
    1, 0xDB, 0x30,       // VCOMH
    1, 0xAD, 0x10,       // internal reference
    3, 0xD8, 0xD5, 0xF0, 0x21,
    15, 0xBE, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F, // grey
    1, 0x20, 0x00,       // horizontal addressing
    0, 0xA4,             // show the memory
    0, 0xA6,             // normal (not inverse) display
    SSD1320_INIT_END,
};
// clang-format on

void ssd1320_run_init_table(const uint8_t* table, size_t size) {
    kivo_check(table != nullptr);
    size_t at = 0;
    // at indexes the next entry's first byte. With {0, 0xAE, 254, 20, 1, 0x81, 0x40, 255}: marker
    // 0 sends one byte (at becomes 2), 254 waits 20 ms (at 4), 1 sends two bytes (at 7), and 255
    // returns, so bytes after it are never read.
    for (;;) {
        kivo_check(at < size, "SSD1320 init table: runs past its end");
        const uint8_t marker = table[at];
        // Tested before the delay and length checks, so 254 and 255 never count as lengths; any
        // marker from 16 to 253 fails the length check below.
        if (marker == SSD1320_INIT_END) {
            return;
        }
        if (marker == SSD1320_INIT_DELAY) {
            kivo_check(at + 1 < size, "SSD1320 init table: runs past its end");
            kivo_delay_ms(table[at + 1]);
            at += 2;
            continue;
        }
        kivo_check(marker <= SSD1320_INIT_COMMAND_MAX, "SSD1320 init table: command too long");
        const size_t length = static_cast<size_t>(marker) + 1;
        // With {0, 0xAE, 1, 0x81}: at is 2, length 2, and 2 + 1 + 2 = 5 exceeds the size of 4,
        // which is fatal.
        kivo_check(at + 1 + length <= size, "SSD1320 init table: runs past its end");
        send_command(&table[at + 1], length);
        at += 1 + length;
    }
}

void ssd1320_init(void) {
    kivo_hal_gpio_init(&gpio_back_display_power_en, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
    kivo_hal_gpio_write(&gpio_back_display_power_en, false);
    kivo_hal_gpio_init(&gpio_back_display_dc, KivoHalGpioModeOutputPushPull, KivoHalGpioPullNo);
    kivo_hal_gpio_write(&gpio_back_display_dc, true);
    kivo_delay_ms(kPowerSettleMs);

    // The bus is held across the table, the clear and display on; the table and the clear go out
    // while the supply is still off.
    kivo_hal_spi_acquire(bus());
    ssd1320_run_init_table(ssd1320_init_table, sizeof(ssd1320_init_table));
    clear_memory();
    kivo_hal_gpio_write(&gpio_back_display_power_en, true);
    kivo_delay_ms(kSupplySettleMs);
    send_command(&kDisplayOn, 1);
    kivo_hal_spi_release(bus());
    kivo_delay_ms(kWakeSettleMs);
}

void ssd1320_draw(const uint8_t* frame) {
    kivo_check(frame != nullptr);
    // Resending the window before each frame puts the write position back at its start, so the
    // frame fills the memory from its first byte.
    kivo_hal_spi_acquire(bus());
    send_command(kAddressWindow, sizeof(kAddressWindow));
    send_data(frame, SSD1320_FRAME_SIZE);
    kivo_hal_spi_release(bus());
}

void ssd1320_set_contrast(uint8_t contrast) {
    const uint8_t command[] = {kSetContrast, contrast};
    kivo_hal_spi_acquire(bus());
    send_command(command, sizeof(command));
    kivo_hal_spi_release(bus());
}

void ssd1320_sleep_mode(bool sleep) {
    const uint8_t command = sleep ? kDisplayOff : kDisplayOn;
    kivo_hal_spi_acquire(bus());
    send_command(&command, 1);
    kivo_hal_spi_release(bus());
}

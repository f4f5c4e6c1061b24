// SPDX-License-Identifier: Apache-2.0
#include "front_display_scan.h"

#include "front_display_driver.h"

#include "kivo_hal_led_scan.h"

#include "core/kernel.h"

#include <cstring>

namespace {

constexpr size_t kScanColumns = 24;
constexpr uint8_t kAllOff = 0x20;

// The board's column-select patterns, in scan order.
constexpr uint8_t kScanOrder[kScanColumns] = {0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02,
                                              0x12, 0x0A, 0x1A, 0x06, 0x16, 0x0E, 0x1E, 0x40,
                                              0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01};

// The scan timer counts one column in 180 ticks of its clock / 16; the greyscale clock puts out 138 pulses of
// two ticks of its clock / 10 after each of its updates.
constexpr KivoHalLedScanConfig kScanConfig = {
    .scan_prescaler = 15,
    .scan_period = 179,
    .scan_sync_compare = 170,
    .scan_latch_compare = 176,
    .gclk_prescaler = 9,
    .gclk_period = 1,
    .gclk_repetition = 137,
    .gclk_compare = 1,
};

struct FrontDisplayScan {
    // The circular DMA reads the table on every pass (on the board a linked-list node points the channel
    // back at its start).
    uint8_t scan_order_table[kScanColumns];
};

FrontDisplayScan s_scan;

void write_table(const uint8_t* patterns) {
    // The DMA reads the table at any moment: masked, a pass never sees half of a change.
    KIVO_CRITICAL_ENTER();
    std::memcpy(s_scan.scan_order_table, patterns, kScanColumns);
    KIVO_CRITICAL_EXIT();
}

void write_all_off() {
    uint8_t off[kScanColumns];
    std::memset(off, kAllOff, sizeof(off));
    write_table(off);
}

void on_pass_complete(void*) {
    front_display_driver_scan_pass_isr();
}

void on_sync_compare(void*) {
    front_display_driver_scan_sync_isr();
}

} // namespace

void front_display_scan_init(void) {
    s_scan = {};
    write_all_off();
    const KivoHalLedScanCallbacks callbacks = {on_pass_complete, on_sync_compare, nullptr};
    kivo_hal_led_scan_init(&kScanConfig, s_scan.scan_order_table, kScanColumns, &callbacks);
}

void front_display_scan_start(void) {
    kivo_hal_led_scan_start();
}

void front_display_scan_deinit(void) {
    write_all_off();
    kivo_hal_led_scan_deinit();
}

void front_display_scan_enable_output(void) {
    write_table(kScanOrder);
}

void front_display_scan_disable_output(void) {
    write_all_off();
}

void front_display_scan_arm_sync(void) {
    kivo_hal_led_scan_pass_irq_arm();
}

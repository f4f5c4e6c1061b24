// SPDX-License-Identifier: Apache-2.0
// The scan timer, the greyscale clock timer and the shift-register SPI with its circular DMA of the front
// display, over the front panel model (targets/host/models/front_panel.h). The timers' clock is the model's
// kClockHz.

#include "kivo_hal_led_scan.h"

#include "front_panel.h"

#include "core/check.h"
#include "core/kernel.h"

void kivo_hal_led_scan_init(const KivoHalLedScanConfig* config, const uint8_t* table, size_t size,
                            const KivoHalLedScanCallbacks* callbacks) {
    kivo_check(config != nullptr && table != nullptr && size != 0 && callbacks != nullptr);
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::FrontPanel::ScanConfig model;
    model.scan_prescaler = config->scan_prescaler;
    model.scan_period = config->scan_period;
    model.scan_sync_compare = config->scan_sync_compare;
    model.scan_latch_compare = config->scan_latch_compare;
    model.gclk_prescaler = config->gclk_prescaler;
    model.gclk_period = config->gclk_period;
    model.gclk_repetition = config->gclk_repetition;
    model.gclk_compare = config->gclk_compare;
    host::front_panel().scan_init(model, table, size, callbacks->pass_complete, callbacks->sync_compare,
                                  callbacks->context);
}

void kivo_hal_led_scan_start(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().scan_start();
}

void kivo_hal_led_scan_deinit(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().scan_deinit();
}

void kivo_hal_led_scan_pass_irq_arm(void) {
    host::front_panel().scan_pass_irq(true);
}

void kivo_hal_led_scan_pass_irq_disarm(void) {
    host::front_panel().scan_pass_irq(false);
}

void kivo_hal_led_scan_sync_irq_enable(void) {
    host::front_panel().scan_sync_irq(true);
}

void kivo_hal_led_scan_sync_irq_disable(void) {
    host::front_panel().scan_sync_irq(false);
}

// SPDX-License-Identifier: Apache-2.0
// The octo-SPI controller and its DMA channel that feed the front display's LED drivers, over the front panel
// model (targets/host/models/front_panel.h). The controller's kernel clock is the model's kClockHz.

#include "kivo_hal_led_serial.h"

#include "front_panel.h"

#include "core/check.h"
#include "core/kernel.h"

void kivo_hal_led_serial_init(uint8_t clock_prescaler, KivoHalLedSerialCallback callback, void* context) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().serial_init(clock_prescaler, callback, context);
}

void kivo_hal_led_serial_deinit(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    host::front_panel().serial_deinit();
}

void kivo_hal_led_serial_write_byte(uint8_t byte) {
    host::front_panel().serial_write_byte(byte);
}

void kivo_hal_led_serial_dma_arm(const uint8_t* data, size_t size) {
    kivo_check(data != nullptr && size != 0);
    kivo_check(host::front_panel().serial_dma_arm(data, size), "LED serial DMA busy");
}

void kivo_hal_led_serial_dma_start(void) {
    kivo_check(host::front_panel().serial_dma_start(), "LED serial DMA not armed");
}

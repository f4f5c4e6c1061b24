// SPDX-License-Identifier: Apache-2.0
// The UCPD interface of the host board over the USB-C socket model with its Power Delivery source.

#include "kivo_hal_ucpd.h"

#include "core/check.h"
#include "usb_pd_source.h"

void kivo_hal_ucpd_init(KivoHalUcpdIrqCallback callback, void* context) {
    kivo_check(callback != nullptr);
    host::usb_pd_source().device_init(callback, context);
}

void kivo_hal_ucpd_get_cc_state(uint8_t* cc1, uint8_t* cc2) {
    kivo_check(cc1 != nullptr && cc2 != nullptr);
    host::usb_pd_source().device_get_cc(cc1, cc2);
}

void kivo_hal_ucpd_typec_detectors_enable(bool enable) {
    host::usb_pd_source().device_detectors(enable);
}

void kivo_hal_ucpd_select_cc(uint8_t line) {
    kivo_check(line == 1 || line == 2);
    host::usb_pd_source().device_select_cc(line);
}

void kivo_hal_ucpd_rx_enable(bool enable) {
    host::usb_pd_source().device_rx_enable(enable);
}

void kivo_hal_ucpd_rx_dma_arm(uint8_t* buffer, size_t size) {
    kivo_check(buffer != nullptr && size > 0);
    host::usb_pd_source().device_rx_arm(buffer, size);
}

void kivo_hal_ucpd_rx_dma_stop(void) {
    host::usb_pd_source().device_rx_stop();
}

void kivo_hal_ucpd_transmit(const uint8_t* data, size_t size) {
    kivo_check(data != nullptr && size >= 2 && size <= 30);
    host::usb_pd_source().device_transmit(data, size);
}

void kivo_hal_ucpd_send_hard_reset(void) {
    host::usb_pd_source().device_hard_reset();
}

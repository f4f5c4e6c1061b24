// SPDX-License-Identifier: Apache-2.0
// Serial ports with DMA: USART1, the intercom link, over the model of its wires to the co-processor.

#include "kivo_hal_serial.h"

#include "core/base.h"
#include "core/check.h"
#include "core/kernel.h"
#include "intercom_wires.h"

// A null link means the handle is not acquired; every call after acquire goes through link_of,
// which checks it.
struct KivoHalSerialHandle {
    KivoHalSerialId id;
    host::UartLink* link;
    KivoHalSerialDmaTxCallback tx_callback;
    void* tx_context;
    KivoHalSerialDmaRxCallback rx_callback;
    void* rx_context;
};

namespace {

// The only handle; USART1 is the only port with DMA here.
KivoHalSerialHandle s_usart1{KivoHalSerialIdUsart1, nullptr, nullptr, nullptr, nullptr, nullptr};

// Registered in kivo_hal_serial_init with the handle as context. Events are dropped while no user
// callback is set.
void on_tx_complete(void* context) {
    auto* handle = static_cast<KivoHalSerialHandle*>(context);
    if (handle->tx_callback != nullptr) {
        handle->tx_callback(KivoHalSerialTxEventComplete, handle->tx_context);
    }
}

void on_rx_complete(size_t size, void* context) {
    auto* handle = static_cast<KivoHalSerialHandle*>(context);
    if (handle->rx_callback != nullptr) {
        // Passes on the byte count the link reports for the finished receive.
        handle->rx_callback(KivoHalSerialRxEventComplete, size, handle->rx_context);
    }
}

host::UartLink& link_of(KivoHalSerialHandle* handle) {
    kivo_check(handle != nullptr && handle->link != nullptr);
    return *handle->link;
}

// Polls once per tick, as the device's driver polls its status register, until `done` or the timeout.
template <typename Done>
bool poll_until(uint32_t timeout, Done done) {
    // The unsigned difference at the timeout test counts elapsed ticks across a wrap: a start of
    // 0xFFFFFFFE and a current tick of 3 give 5.
    const uint32_t start = kivo_get_tick();
    for (;;) {
        // done is tested before the timeout, so a timeout of 0 still makes one attempt.
        if (done()) {
            return true;
        }
        if (timeout != KivoWaitForever && kivo_get_tick() - start >= timeout) {
            return false;
        }
        kivo_delay_tick(1);
    }
}

} // namespace

KivoHalSerialHandle* kivo_hal_serial_control_acquire(KivoHalSerialId id) {
    kivo_check(id == KivoHalSerialIdUsart1, "serial port has no DMA");
    // The link is rebound on each acquire, so a released port can be acquired again and always
    // yields the same handle.
    s_usart1.link = &host::intercom_wires().usart1;
    return &s_usart1;
}

void kivo_hal_serial_control_release(KivoHalSerialHandle* handle) {
    host::UartLink& link = link_of(handle);
    // Stops both directions on the link before the handle is unbound.
    link.device_stop_rx();
    link.device_abort_tx();
    handle->link = nullptr;
}

void kivo_hal_serial_init(KivoHalSerialHandle* handle, uint32_t baud) {
    host::UartLink& link = link_of(handle);
    kivo_check(baud > 0);
    // Any earlier user callbacks are cleared, so set them after init, not before.
    handle->tx_callback = nullptr;
    handle->rx_callback = nullptr;
    link.device_init(baud);
    link.device_set_tx_callback(on_tx_complete, handle);
    link.device_set_rx_callback(on_rx_complete, handle);
}

void kivo_hal_serial_set_hw_flow_control(KivoHalSerialHandle* handle, KivoHalSerialHwFlowControl mode) {
    // Any mode other than RtsCts turns flow control off.
    link_of(handle).device_set_flow_control(mode == KivoHalSerialHwFlowControlRtsCts);
}

void kivo_hal_serial_dma_tx_set_callback(KivoHalSerialHandle* handle, KivoHalSerialDmaTxCallback callback,
                                         void* context) {
    (void)link_of(handle);
    // The link_of call above serves only as its check.
    handle->tx_callback = callback;
    handle->tx_context = context;
}

void kivo_hal_serial_dma_rx_set_callback(KivoHalSerialHandle* handle, KivoHalSerialDmaRxCallback callback,
                                         void* context) {
    (void)link_of(handle);
    handle->rx_callback = callback;
    handle->rx_context = context;
}

void kivo_hal_serial_dma_tx(KivoHalSerialHandle* handle, const uint8_t* data, size_t size) {
    kivo_check(data != nullptr && size > 0);
    // Starting while a transfer is in progress fails the check.
    kivo_check(link_of(handle).device_start_tx(data, size), "serial DMA transmit in progress");
}

void kivo_hal_serial_dma_rx(KivoHalSerialHandle* handle, uint8_t* buffer, size_t size) {
    kivo_check(buffer != nullptr && size > 0);
    kivo_check(link_of(handle).device_start_rx(buffer, size), "serial DMA receive armed");
}

void kivo_hal_serial_dma_rx_stop(KivoHalSerialHandle* handle) {
    link_of(handle).device_stop_rx();
}

// directions is a bit mask. The Tx part aborts a pending transmit rather than waiting for it.
void kivo_hal_serial_flush(KivoHalSerialHandle* handle, KivoHalSerialDirection directions) {
    host::UartLink& link = link_of(handle);
    if ((directions & KivoHalSerialDirectionRx) != 0) {
        link.device_flush_rx();
    }
    if ((directions & KivoHalSerialDirectionTx) != 0) {
        link.device_abort_tx();
    }
}

size_t kivo_hal_serial_tx(KivoHalSerialHandle* handle, const uint8_t* data, size_t size, uint32_t timeout) {
    host::UartLink& link = link_of(handle);
    kivo_check(data != nullptr);
    kivo_check(!kivo_kernel_is_irq_or_masked());
    // sent accumulates across attempts because device_put may take only part of the data; on
    // timeout fewer than size bytes are reported.
    size_t sent = 0;
    (void)poll_until(timeout, [&] {
        sent += link.device_put(data + sent, size - sent);
        return sent == size;
    });
    return sent;
}

bool kivo_hal_serial_tx_wait_complete(KivoHalSerialHandle* handle, uint32_t timeout) {
    host::UartLink& link = link_of(handle);
    kivo_check(!kivo_kernel_is_irq_or_masked());
    return poll_until(timeout, [&] { return link.device_tx_idle(); });
}

bool kivo_hal_serial_is_rx_byte_available(KivoHalSerialHandle* handle) {
    return link_of(handle).device_rx_available();
}

uint8_t kivo_hal_serial_rx_byte(KivoHalSerialHandle* handle) {
    uint8_t byte = 0;
    // Call only after kivo_hal_serial_is_rx_byte_available returns true; otherwise the check
    // fails.
    kivo_check(link_of(handle).device_take_byte(&byte), "no byte received");
    return byte;
}

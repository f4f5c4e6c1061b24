// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device's USART1 and the co-processor's UART joined by their four lines (TX, RX, RTS, CTS). Bytes
// move without delay: the link carries whatever the receiving side can take at once, and RTS/CTS flow
// control is modelled as back-pressure. The sender pauses (a DMA transfer stays in progress, a plain send
// waits) while the receiver has no room, so no byte is ever lost and a DMA transfer completes only once
// every byte of it was accepted by the other side. The baud rate is recorded, not paced.
//
// Device side (the hardware layer): one DMA transfer per direction at a time, and one receive register
// that holds a single byte while reception is disarmed. Co-processor side: a receive FIFO of kPeerFifo
// bytes, and non-blocking receive/send calls made by the co-processor model's thread. Completion
// callbacks run as interrupts (kern::isr_run) in the context that finished the transfer, never while a
// lock of this model is held.

#include "model_waker.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace host {

class UartLink {
  public:
    static constexpr size_t kPeerFifo = 16;
    static constexpr uint32_t kIrq = 61; // USART1 global interrupt

    using TxCallback = void (*)(void* context);              // interrupt context
    using RxCallback = void (*)(size_t size, void* context); // interrupt context

    // ---- Device side --------------------------------------------------------------------------------------

    // Power-on state of the device's peripheral: both directions idle, receive register empty, no
    // callbacks, flow control off. The co-processor's side is untouched.
    void device_init(uint32_t baud);
    void device_set_flow_control(bool rts_cts);
    void device_set_tx_callback(TxCallback callback, void* context);
    void device_set_rx_callback(RxCallback callback, void* context);
    // false when a transfer is in progress.
    bool device_start_tx(const uint8_t* data, size_t size);
    // false when reception is armed already. A byte waiting in the receive register goes first.
    bool device_start_rx(uint8_t* buffer, size_t size);
    void device_stop_rx();
    void device_flush_rx();
    void device_abort_tx();
    // Plain send: the bytes the co-processor can take now (0 while it holds the line back).
    size_t device_put(const uint8_t* data, size_t size);
    bool device_tx_idle();
    bool device_rx_available();
    // false when no byte waits.
    bool device_take_byte(uint8_t* byte);

    uint32_t baud();
    bool flow_control();

    // ---- Co-processor side --------------------------------------------------------------------------------

    // The co-processor's thread is notified whenever the device side may have changed what it can do.
    void peer_attach(std::shared_ptr<ModelWaker> waker);
    void peer_detach();
    // Drops what waits in the co-processor's receive FIFO (its restart).
    void peer_reset();
    // Takes up to `size` bytes the device has sent. Completes the device's DMA transfer when its last byte
    // is taken.
    size_t peer_receive(uint8_t* data, size_t size);
    // Hands bytes to the device; returns how many it took (its RTS holds back the rest).
    size_t peer_send(const uint8_t* data, size_t size);

  private:
    struct RxDone {
        RxCallback callback = nullptr;
        void* context = nullptr;
        size_t size = 0;
    };

    void notify_peer();
    static void run_tx_callback(void* arg);
    static void run_rx_callback(void* arg);
    static void run_deferred_rx_callback(void* arg);

    std::mutex m_mutex;
    std::shared_ptr<ModelWaker> m_peer;
    uint32_t m_baud = 0;
    bool m_flow_control = false;

    // device -> co-processor
    TxCallback m_tx_callback = nullptr;
    void* m_tx_context = nullptr;
    const uint8_t* m_tx_data = nullptr; // DMA transfer in progress
    size_t m_tx_left = 0;
    uint8_t m_peer_fifo[kPeerFifo] = {};
    size_t m_peer_fifo_count = 0;

    // co-processor -> device
    RxCallback m_rx_callback = nullptr;
    void* m_rx_context = nullptr;
    uint8_t* m_rx_buffer = nullptr; // armed reception
    size_t m_rx_size = 0;
    size_t m_rx_count = 0;
    bool m_rdr_full = false; // the receive register
    uint8_t m_rdr = 0;
    RxDone m_deferred_rx_done; // completed while arming (a one-byte transfer met a waiting byte)
};

} // namespace host

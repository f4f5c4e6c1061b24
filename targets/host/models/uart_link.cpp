// SPDX-License-Identifier: Apache-2.0
#include "uart_link.h"

#include <kern/kern.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {
// The callback and context are copied out under the lock, so the completion interrupt can run
// after the lock is released.
struct TxDone {
    UartLink::TxCallback callback;
    void* context;
};
} // namespace

// The waker is copied under the lock and notified outside it. The copy keeps the waker alive
// through a concurrent peer_detach, and notify never runs while this model's lock is held.
void UartLink::notify_peer() {
    std::shared_ptr<ModelWaker> peer;
    {
        std::lock_guard lock(m_mutex);
        peer = m_peer;
    }
    if (peer) {
        peer->notify();
    }
}

// This trampoline and the next adapt the kern interrupt entry, which takes a void*, to the
// device's typed callbacks.
void UartLink::run_tx_callback(void* arg) {
    const auto* done = static_cast<const TxDone*>(arg);
    done->callback(done->context);
}

void UartLink::run_rx_callback(void* arg) {
    const auto* done = static_cast<const RxDone*>(arg);
    done->callback(done->size, done->context);
}

// The record is taken and cleared under the lock. If a device_init has run since reception was
// armed, the record is empty and no callback is made.
void UartLink::run_deferred_rx_callback(void* arg) {
    auto* link = static_cast<UartLink*>(arg);
    RxDone done;
    {
        std::lock_guard lock(link->m_mutex);
        done = link->m_deferred_rx_done;
        link->m_deferred_rx_done = {};
    }
    if (done.callback != nullptr) {
        done.callback(done.size, done.context);
    }
}

// ---- Device side ----------------------------------------------------------------------------------------

void UartLink::device_init(uint32_t baud) {
    {
        // A deferred receive completion that has not yet run is dropped as well. The peer is
        // notified because the device can now take bytes again.
        std::lock_guard lock(m_mutex);
        m_baud = baud;
        m_flow_control = false;
        m_tx_callback = nullptr;
        m_tx_context = nullptr;
        m_tx_data = nullptr;
        m_tx_left = 0;
        m_rx_callback = nullptr;
        m_rx_context = nullptr;
        m_rx_buffer = nullptr;
        m_rx_size = 0;
        m_rx_count = 0;
        m_rdr_full = false;
        m_deferred_rx_done = {};
    }
    notify_peer();
}

void UartLink::device_set_flow_control(bool rts_cts) {
    std::lock_guard lock(m_mutex);
    m_flow_control = rts_cts;
}

void UartLink::device_set_tx_callback(TxCallback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_tx_callback = callback;
    m_tx_context = context;
}

void UartLink::device_set_rx_callback(RxCallback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_rx_callback = callback;
    m_rx_context = context;
}

// peer_receive reads straight from `data`, so the buffer must stay valid until the completion
// callback runs or the transfer is aborted.
bool UartLink::device_start_tx(const uint8_t* data, size_t size) {
    {
        std::lock_guard lock(m_mutex);
        if (m_tx_data != nullptr) {
            return false;
        }
        m_tx_data = data;
        m_tx_left = size;
    }
    notify_peer();
    return true;
}

// Example: a byte is waiting in the receive register and `size` is 1. The byte fills the buffer at
// once, so the transfer completes before any peer_send, and its callback is posted to the alarm
// thread.
bool UartLink::device_start_rx(uint8_t* buffer, size_t size) {
    bool completed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_rx_buffer != nullptr) {
            return false;
        }
        m_rx_buffer = buffer;
        m_rx_size = size;
        m_rx_count = 0;
        if (m_rdr_full) {
            buffer[m_rx_count++] = m_rdr;
            m_rdr_full = false;
        }
        if (m_rx_count == m_rx_size) {
            m_deferred_rx_done = {m_rx_callback, m_rx_context, m_rx_count};
            m_rx_buffer = nullptr;
            completed = true;
        }
    }
    if (completed) {
        // The completion interrupt cannot run inside the caller: the alarm thread raises it at once.
        kern::alarm_at(kern::tick_count64(), kIrq, "USART1", run_deferred_rx_callback, this);
    }
    // Reception is armed, so the peer may be able to send more.
    notify_peer();
    return true;
}

// Disarms without a callback. Bytes already in the buffer stay there, and later bytes from the
// peer go to the receive register.
void UartLink::device_stop_rx() {
    std::lock_guard lock(m_mutex);
    m_rx_buffer = nullptr;
    m_rx_size = 0;
    m_rx_count = 0;
}

// Dropping the waiting byte frees the register, so the peer may send again.
void UartLink::device_flush_rx() {
    {
        std::lock_guard lock(m_mutex);
        m_rdr_full = false;
    }
    notify_peer();
}

// Cancels the transfer without a callback. Bytes the peer has already taken stay taken.
void UartLink::device_abort_tx() {
    std::lock_guard lock(m_mutex);
    m_tx_data = nullptr;
    m_tx_left = 0;
}

// Bytes go only into the peer's FIFO of kPeerFifo bytes. Example: putting 20 bytes into an empty
// FIFO takes 16 and returns 16. peer_receive delivers FIFO bytes ahead of any DMA transfer.
size_t UartLink::device_put(const uint8_t* data, size_t size) {
    size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        while (n < size && m_peer_fifo_count < kPeerFifo) {
            m_peer_fifo[m_peer_fifo_count++] = data[n++];
        }
    }
    if (n > 0) {
        notify_peer();
    }
    return n;
}

// The transmitter becomes idle once the peer has taken the last DMA byte or the transfer was
// aborted.
bool UartLink::device_tx_idle() {
    std::lock_guard lock(m_mutex);
    return m_tx_data == nullptr;
}

bool UartLink::device_rx_available() {
    std::lock_guard lock(m_mutex);
    return m_rdr_full;
}

// Taking the byte frees the register, so the peer is notified.
bool UartLink::device_take_byte(uint8_t* byte) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_rdr_full) {
            return false;
        }
        *byte = m_rdr;
        m_rdr_full = false;
    }
    notify_peer();
    return true;
}

uint32_t UartLink::baud() {
    std::lock_guard lock(m_mutex);
    return m_baud;
}

bool UartLink::flow_control() {
    std::lock_guard lock(m_mutex);
    return m_flow_control;
}

// ---- Co-processor side ----------------------------------------------------------------------------------

void UartLink::peer_attach(std::shared_ptr<ModelWaker> waker) {
    std::lock_guard lock(m_mutex);
    m_peer = std::move(waker);
}

void UartLink::peer_detach() {
    std::lock_guard lock(m_mutex);
    m_peer.reset();
}

void UartLink::peer_reset() {
    std::lock_guard lock(m_mutex);
    m_peer_fifo_count = 0;
}

// FIFO bytes are delivered first, then DMA bytes. Example: with 3 bytes in the FIFO, 10 DMA bytes
// left and `size` 8, the call returns 3 FIFO bytes and 5 DMA bytes and leaves 5 for the next call.
size_t UartLink::peer_receive(uint8_t* data, size_t size) {
    TxDone done{nullptr, nullptr};
    size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        const size_t from_fifo = std::min(size, m_peer_fifo_count);
        std::memcpy(data, m_peer_fifo, from_fifo);
        // The remaining FIFO bytes are shifted to the front, which keeps them in order.
        std::memmove(m_peer_fifo, m_peer_fifo + from_fifo, m_peer_fifo_count - from_fifo);
        m_peer_fifo_count -= from_fifo;
        n = from_fifo;
        if (m_tx_data != nullptr && n < size) {
            const size_t take = std::min(size - n, m_tx_left);
            std::memcpy(data + n, m_tx_data, take);
            m_tx_data += take;
            m_tx_left -= take;
            n += take;
            if (m_tx_left == 0) {
                m_tx_data = nullptr;
                done = {m_tx_callback, m_tx_context};
            }
        }
    }
    // The completion runs as the USART1 interrupt after the lock is released, so the callback can
    // start the next transfer.
    if (done.callback != nullptr) {
        kern::isr_run(kIrq, "USART1", run_tx_callback, &done);
    }
    return n;
}

// Bytes fill the armed buffer first. When the buffer is full, reception is disarmed, and the loop
// can still place one more byte in the receive register. Example: with 4 bytes armed and 6 sent, 4
// bytes complete the transfer, 1 waits in the register, and the call returns 5.
size_t UartLink::peer_send(const uint8_t* data, size_t size) {
    RxDone done;
    size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        while (n < size) {
            if (m_rx_buffer != nullptr) {
                const size_t take = std::min(size - n, m_rx_size - m_rx_count);
                std::memcpy(m_rx_buffer + m_rx_count, data + n, take);
                m_rx_count += take;
                n += take;
                if (m_rx_count == m_rx_size) {
                    done = {m_rx_callback, m_rx_context, m_rx_count};
                    m_rx_buffer = nullptr;
                }
            } else if (!m_rdr_full) {
                m_rdr = data[n++];
                m_rdr_full = true;
            } else {
                break;
            }
        }
    }
    // At most one completion occurs per call, because nothing re-arms reception inside the loop.
    if (done.callback != nullptr) {
        kern::isr_run(kIrq, "USART1", run_rx_callback, &done);
    }
    return n;
}

} // namespace host

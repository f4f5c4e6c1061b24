// SPDX-License-Identifier: Apache-2.0
#pragma once

// Serial ports. The debug port's log routing is owned by the serial control thread "SerialControlDriver";
// a port with DMA (the intercom link on USART1) is acquired by one owner and driven through its handle.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalSerialIdUsart1 = 0, // the intercom link to the co-processor
    KivoHalSerialIdUsart6 = 1, // the debug serial port
    KivoHalSerialIdMax,
} KivoHalSerialId;

// Starts the serial control thread (hardware bring-up step).
void kivo_hal_serial_control_init(void);
// Routes every log byte to `port` at `baud`. Threads only; returns once the serial control has done it.
void kivo_hal_serial_control_set_logging_config(KivoHalSerialId port, uint32_t baud);

// ---- Ports with DMA -------------------------------------------------------------------------------------

typedef enum {
    KivoHalSerialHwFlowControlNone = 0,
    KivoHalSerialHwFlowControlRts = 1,
    KivoHalSerialHwFlowControlCts = 2,
    KivoHalSerialHwFlowControlRtsCts = 3,
} KivoHalSerialHwFlowControl;

typedef enum {
    KivoHalSerialTxEventComplete = 0, // every byte of the transfer has left
} KivoHalSerialTxEvent;

typedef enum {
    KivoHalSerialRxEventComplete = 0, // the buffer is full
} KivoHalSerialRxEvent;

typedef enum {
    KivoHalSerialDirectionRx = 0x1,
    KivoHalSerialDirectionTx = 0x2,
    KivoHalSerialDirectionBoth = 0x3,
} KivoHalSerialDirection;

typedef struct KivoHalSerialHandle KivoHalSerialHandle;

// DMA completion callbacks run in interrupt context: they may only post, release or set flags.
typedef void (*KivoHalSerialDmaTxCallback)(KivoHalSerialTxEvent event, void* context);
typedef void (*KivoHalSerialDmaRxCallback)(KivoHalSerialRxEvent event, size_t size, void* context);

// The port's handle for its one owner; a port without DMA (the debug port) is a crash. Threads only.
KivoHalSerialHandle* kivo_hal_serial_control_acquire(KivoHalSerialId id);
// Stops both transfers and gives the port back.
void kivo_hal_serial_control_release(KivoHalSerialHandle* handle);

// 8 data bits, no parity, 1 stop bit at `baud`; both directions idle, flow control off, no callbacks.
void kivo_hal_serial_init(KivoHalSerialHandle* handle, uint32_t baud);
void kivo_hal_serial_set_hw_flow_control(KivoHalSerialHandle* handle, KivoHalSerialHwFlowControl mode);
void kivo_hal_serial_dma_tx_set_callback(KivoHalSerialHandle* handle, KivoHalSerialDmaTxCallback callback,
                                         void* context);
void kivo_hal_serial_dma_rx_set_callback(KivoHalSerialHandle* handle, KivoHalSerialDmaRxCallback callback,
                                         void* context);

// Starts sending `size` bytes (non-zero) by DMA. The bytes must stay unchanged until the completion
// callback; starting a transfer while one is in progress is a crash. With RTS/CTS the transfer pauses
// while the other side holds it back.
void kivo_hal_serial_dma_tx(KivoHalSerialHandle* handle, const uint8_t* data, size_t size);
// Arms reception of exactly `size` bytes (non-zero) into `buffer`; the completion callback runs when the
// buffer is full, and reception is then disarmed. The buffer belongs to the port until then or until
// kivo_hal_serial_dma_rx_stop. Arming twice is a crash. While disarmed, one byte waits in the receive
// register (see kivo_hal_serial_rx_byte) and RTS holds the other side back.
void kivo_hal_serial_dma_rx(KivoHalSerialHandle* handle, uint8_t* buffer, size_t size);
// Disarms reception without a callback (no-op when disarmed). Threads and interrupts.
void kivo_hal_serial_dma_rx_stop(KivoHalSerialHandle* handle);
// Rx: drops the byte waiting in the receive register. Tx: abandons a DMA transfer in progress (no callback).
void kivo_hal_serial_flush(KivoHalSerialHandle* handle, KivoHalSerialDirection directions);

// Sends bytes without DMA, waiting at most `timeout` ticks while the other side holds the port back.
// Returns how many bytes were sent. Threads only.
size_t kivo_hal_serial_tx(KivoHalSerialHandle* handle, const uint8_t* data, size_t size, uint32_t timeout);
// Waits at most `timeout` ticks until the last byte has left; false on timeout. Threads only.
bool kivo_hal_serial_tx_wait_complete(KivoHalSerialHandle* handle, uint32_t timeout);
// True when a byte waits in the receive register (reception disarmed).
bool kivo_hal_serial_is_rx_byte_available(KivoHalSerialHandle* handle);
// Takes the waiting byte; none waiting is a crash.
uint8_t kivo_hal_serial_rx_byte(KivoHalSerialHandle* handle);

#ifdef __cplusplus
}
#endif

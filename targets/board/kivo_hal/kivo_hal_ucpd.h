// SPDX-License-Identifier: Apache-2.0
#pragma once

// The USB Type-C / Power Delivery interface (UCPD) in the sink role, with its receive and transmit DMA
// channels. Messages are SOP messages as the wire carries them, without preamble and CRC: a 16-bit header
// (little-endian) followed by 32-bit data objects (little-endian).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Type-C level of one CC line as the detectors report it.
typedef enum {
    KivoHalUcpdCcLevelNone = 0,
    KivoHalUcpdCcLevelDefault = 1, // default USB power (500 mA)
    KivoHalUcpdCcLevel1500mA = 2,
    KivoHalUcpdCcLevel3000mA = 3,
} KivoHalUcpdCcLevel;

// The ordered set that started a received message.
typedef enum {
    KivoHalUcpdOrderedSetSop = 0,
    KivoHalUcpdOrderedSetSop1 = 1,
    KivoHalUcpdOrderedSetSop2 = 2,
    KivoHalUcpdOrderedSetSop1Debug = 3,
    KivoHalUcpdOrderedSetSop2Debug = 4,
    KivoHalUcpdOrderedSetCableReset = 5,
    KivoHalUcpdOrderedSetSopExt1 = 6,
    KivoHalUcpdOrderedSetSopExt2 = 7,
} KivoHalUcpdOrderedSet;

// Interrupt causes; the handler gets those pending (the interface clears them when it returns).
typedef enum {
    KivoHalUcpdIrqTypeCEvent = 1u << 0,         // a CC level changed while the detectors were on
    KivoHalUcpdIrqRxOrderedSet = 1u << 1,       // start of a message: rx_ordered_set tells which
    KivoHalUcpdIrqRxMessageEnd = 1u << 2,       // a whole message is in the receive buffer
    KivoHalUcpdIrqRxError = 1u << 3,            // with RxMessageEnd: the message was bad (CRC, framing)
    KivoHalUcpdIrqRxOverrun = 1u << 4,          // with RxMessageEnd: the DMA did not keep up
    KivoHalUcpdIrqRxHardReset = 1u << 5,        // the source sent a Hard Reset
    KivoHalUcpdIrqTxMessageSent = 1u << 6,      // the message given to kivo_hal_ucpd_transmit went out
    KivoHalUcpdIrqTxMessageDiscarded = 1u << 7, // it was dropped (the line was busy)
} KivoHalUcpdIrq;

// Runs in interrupt context at the highest priority.
typedef void (*KivoHalUcpdIrqCallback)(uint32_t irq, uint8_t rx_ordered_set, void* context);

// Configures the interface as a sink (Rd on both CC lines; SOP and Hard Reset ordered sets received),
// switches off the dead-battery pull-downs, enables it, waits for the first Type-C event and clears it,
// then installs the handler. Threads only; once.
void kivo_hal_ucpd_init(KivoHalUcpdIrqCallback callback, void* context);
// The Type-C levels of CC1 and CC2.
void kivo_hal_ucpd_get_cc_state(uint8_t* cc1, uint8_t* cc2);
// Switches the Type-C detectors of both lines on or off (off: no KivoHalUcpdIrqTypeCEvent).
void kivo_hal_ucpd_typec_detectors_enable(bool enable);
// The CC line (1 or 2) that the receiver and the transmitter use.
void kivo_hal_ucpd_select_cc(uint8_t line);
// Switches the receiver and its interrupts (ordered set, message end, message sent, discarded) on or off.
void kivo_hal_ucpd_rx_enable(bool enable);
// Arms the receive DMA for one message of at most `size` bytes into `buffer` (kept until the next arm or
// stop). From threads and the handler.
void kivo_hal_ucpd_rx_dma_arm(uint8_t* buffer, size_t size);
void kivo_hal_ucpd_rx_dma_stop(void);
// Sends an SOP message of `size` bytes by DMA; KivoHalUcpdIrqTxMessageSent or ...Discarded follows. The
// bytes are copied. From threads and the handler.
void kivo_hal_ucpd_transmit(const uint8_t* data, size_t size);
// Sends a Hard Reset ordered set.
void kivo_hal_ucpd_send_hard_reset(void);

#ifdef __cplusplus
}
#endif

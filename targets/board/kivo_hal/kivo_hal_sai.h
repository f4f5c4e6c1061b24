// SPDX-License-Identifier: Apache-2.0
#pragma once

// The serial audio interface (SAI block A) and the speaker amplifier behind it.
//
// The SAI is a master transmitter of 16-bit mono samples at 44100 frames a second: each sample goes to both
// slots of a 32-bit frame. A circular DMA channel feeds it from one sample buffer of `depth` samples without
// end; it reports each half of the buffer as played (half transfer, then transfer complete) and goes on
// around the buffer. The owner refills a half after its event, before the DMA comes back to it.
//
// The amplifier is an NS4168 class-D mono amplifier with one control pin. It is powered up with a high-pass
// filter setting chosen by a train of pulses on that pin and powered down by holding the pin low.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalSaiEventHalfTransfer = 0,     // the first half of the buffer has been played
    KivoHalSaiEventTransferComplete = 1, // the second half has been played; the DMA starts the first again
} KivoHalSaiEvent;

// Runs in the DMA interrupt: it may only post, release or set flags.
typedef void (*KivoHalSaiCallback)(KivoHalSaiEvent event, void* context);

// High-pass filter settings of the amplifier; each value is the number of pulses that selects it.
typedef enum {
    Ns4168Hpf20Hz = 12,
    Ns4168Hpf28Hz = 1,
    Ns4168Hpf40Hz = 3,
    Ns4168Hpf65Hz = 4,
    Ns4168Hpf120Hz = 5,
    Ns4168Hpf240Hz = 6,
    Ns4168Hpf458Hz = 7,
    Ns4168Hpf910Hz = 8,
    Ns4168Hpf1820Hz = 9,
    Ns4168Hpf3500Hz = 10,
    Ns4168Hpf6600Hz = 11,
} Ns4168Hpf;

// Hardware bring-up step (once, at boot, before the scheduler or in Init): the SAI block, its divider for
// 44100 Hz and its DMA channel; the amplifier's pin low (powered down). Logs the divider chosen and the rate
// error under "KivoHalSAI".
void kivo_hal_sai_init(void);

// The sample buffer (not null) of `depth` samples (non-zero and even): the first half is depth / 2 samples,
// the second half the rest. The DMA moves 2 × depth bytes per round. Only while stopped; the buffer belongs
// to the DMA from start to stop.
void kivo_hal_sai_set_buffer(int16_t* buffer, size_t depth);
// The callback of the DMA interrupt (null: none). Only while stopped.
void kivo_hal_sai_set_callback(KivoHalSaiCallback callback, void* context);

// Powers the amplifier up (high-pass filter at 65 Hz; takes a little over 10 ms), then, with interrupts
// masked, starts the circular DMA from the first sample and enables the SAI block. Starting while running,
// or without a buffer, is a crash. Threads only.
void kivo_hal_sai_start(void);
// With interrupts masked, disables the SAI block and stops the DMA (each within a bounded wait, failure is
// a crash), then powers the amplifier down. No callback runs after it returns. Also when stopped. Threads
// only.
void kivo_hal_sai_stop(void);

#ifdef __cplusplus
}
#endif

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Serial ports, owned by the serial control thread "SerialControlDriver".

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

#ifdef __cplusplus
}
#endif

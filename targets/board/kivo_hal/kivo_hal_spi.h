// SPDX-License-Identifier: Apache-2.0
#pragma once

// The SPI buses, each by the handle of the device on it. A driver holds its bus (which selects its
// device) for a whole sequence of transfers: acquire, transmit, release. Bytes go out most significant bit
// first; the device's own pins (data/command, enables) are general-purpose pins of kivo_hal_gpio.h.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalSpiBusBackDisplay = 0, // the back display's OLED controller (write only)
    KivoHalSpiBusMax,
} KivoHalSpiBusId;

typedef struct {
    KivoHalSpiBusId id;
} KivoHalSpiBusHandle;

extern const KivoHalSpiBusHandle kivo_hal_spi_bus_handle_back_display;

// Bring-up step of the early hardware start ("SPI bus configurations"), after the kernel was initialised.
void kivo_hal_spi_init(void);

// Takes the bus for the calling thread and selects its device (waits while another thread holds it).
// Threads only.
void kivo_hal_spi_acquire(const KivoHalSpiBusHandle* handle);
// Deselects the device and gives the bus back. Only by the thread that holds it.
void kivo_hal_spi_release(const KivoHalSpiBusHandle* handle);

// Sends `size` bytes (not null) to the selected device; false when they did not all go out within
// timeout_ms. The calling thread must hold the bus.
bool kivo_hal_spi_bus_tx(const KivoHalSpiBusHandle* handle, const uint8_t* data, size_t size,
                         uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

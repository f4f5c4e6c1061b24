// SPDX-License-Identifier: Apache-2.0
#pragma once

// The I²C buses. A driver holds its bus for a whole register sequence: acquire, transfers, release.
// Addresses are given as the bus writes them (the 7-bit address shifted left by one).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KivoHalI2cBus1 = 0, // the charger and the light sensor
    KivoHalI2cBus2 = 1,
    KivoHalI2cBusMax,
} KivoHalI2cBusId;

typedef struct {
    KivoHalI2cBusId id;
} KivoHalI2cBusHandle;

extern const KivoHalI2cBusHandle kivo_hal_i2c_handle_bus1;
extern const KivoHalI2cBusHandle kivo_hal_i2c_handle_bus2;

// Bring-up step of the early hardware start, after the kernel was initialised.
void kivo_hal_i2c_init(void);

// Takes the bus for the calling thread (waits while another thread holds it). Threads only.
void kivo_hal_i2c_acquire(const KivoHalI2cBusHandle* handle);
void kivo_hal_i2c_release(const KivoHalI2cBusHandle* handle);

// Register transfers; false when the device does not answer (no device at the address, or a NACK) within
// timeout_ms. The bus must be held.
bool kivo_hal_i2c_write_reg_8(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data,
                              uint32_t timeout_ms);
bool kivo_hal_i2c_write_mem(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                            const uint8_t* data, size_t size, uint32_t timeout_ms);
bool kivo_hal_i2c_read_mem(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t size, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

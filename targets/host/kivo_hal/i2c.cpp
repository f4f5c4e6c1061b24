// SPDX-License-Identifier: Apache-2.0
// The I²C buses of the host board over the bus models; a bus is held with a kernel mutex.

#include "kivo_hal_i2c.h"

#include "core/check.h"
#include "i2c_bus.h"

#include <kern/kern.h>

const KivoHalI2cBusHandle kivo_hal_i2c_handle_bus1 = {KivoHalI2cBus1};
const KivoHalI2cBusHandle kivo_hal_i2c_handle_bus2 = {KivoHalI2cBus2};

namespace {

// Created by the I2C step of the early hardware bring-up, after the kernel was initialised.
kern::Mutex g_bus_mutex[KivoHalI2cBusMax];
bool g_ready = false;

kern::Mutex* bus_mutex(const KivoHalI2cBusHandle* handle) {
    kivo_check(handle != nullptr && handle->id < KivoHalI2cBusMax);
    kivo_check(g_ready, "I2C used before kivo_hal_i2c_init");
    return &g_bus_mutex[handle->id];
}

uint8_t address7(uint8_t address) {
    return static_cast<uint8_t>(address >> 1);
}

} // namespace

void kivo_hal_i2c_init(void) {
    // A new kernel (each simulated boot in a test process) needs new mutexes; the old ones died with it.
    for (kern::Mutex& mutex : g_bus_mutex) {
        kern::mutex_create(&mutex, true);
    }
    g_ready = true;
}

void kivo_hal_i2c_acquire(const KivoHalI2cBusHandle* handle) {
    kivo_check(kern::mutex_take(bus_mutex(handle), kern::kWaitForever));
}

void kivo_hal_i2c_release(const KivoHalI2cBusHandle* handle) {
    kivo_check(kern::mutex_give(bus_mutex(handle)), "I2C bus released by a thread that does not hold it");
}

bool kivo_hal_i2c_write_reg_8(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t data,
                              uint32_t timeout_ms) {
    return kivo_hal_i2c_write_mem(handle, address, reg, &data, 1, timeout_ms);
}

bool kivo_hal_i2c_write_mem(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                            const uint8_t* data, size_t size, uint32_t timeout_ms) {
    (void)timeout_ms; // a model answers at once or not at all
    kivo_check(handle != nullptr && handle->id < KivoHalI2cBusMax && data != nullptr);
    return host::i2c_bus(handle->id).write(address7(address), reg, data, size);
}

bool kivo_hal_i2c_read_mem(const KivoHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t size, uint32_t timeout_ms) {
    (void)timeout_ms;
    kivo_check(handle != nullptr && handle->id < KivoHalI2cBusMax && data != nullptr);
    return host::i2c_bus(handle->id).read(address7(address), reg, data, size);
}

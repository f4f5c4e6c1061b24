// SPDX-License-Identifier: Apache-2.0
// The SPI buses of the host board over the device models; a bus is held with a kernel mutex and holding
// it selects the device.

#include "kivo_hal_spi.h"

#include "core/check.h"
#include "oled_controller.h"

#include <kern/kern.h>

const KivoHalSpiBusHandle kivo_hal_spi_bus_handle_back_display = {KivoHalSpiBusBackDisplay};

namespace {

// Created by the SPI step of the early hardware bring-up, after the kernel was initialised.
kern::Mutex g_bus_mutex[KivoHalSpiBusMax];
bool g_ready = false;

kern::Mutex* bus_mutex(const KivoHalSpiBusHandle* handle) {
    kivo_check(handle != nullptr && handle->id < KivoHalSpiBusMax);
    kivo_check(g_ready, "SPI used before kivo_hal_spi_init");
    return &g_bus_mutex[handle->id];
}

} // namespace

void kivo_hal_spi_init(void) {
    // A new kernel (each simulated boot in a test process) needs new mutexes; the old ones died with it.
    for (kern::Mutex& mutex : g_bus_mutex) {
        kern::mutex_create(&mutex, false);
    }
    g_ready = true;
    // Each bring-up on the host is a board power-on: the devices on the buses start from their reset state
    // (and no frame signal of an earlier run's kernel stays armed).
    host::oled_controller().power_on();
}

void kivo_hal_spi_acquire(const KivoHalSpiBusHandle* handle) {
    kivo_check(kern::mutex_take(bus_mutex(handle), kern::kWaitForever));
    host::oled_controller().device_select(true);
}

void kivo_hal_spi_release(const KivoHalSpiBusHandle* handle) {
    kern::Mutex* mutex = bus_mutex(handle);
    kivo_check(kern::mutex_holder(mutex) == kern::task_current(),
               "SPI bus released by a thread that does not hold it");
    host::oled_controller().device_select(false);
    kivo_check(kern::mutex_give(mutex));
}

bool kivo_hal_spi_bus_tx(const KivoHalSpiBusHandle* handle, const uint8_t* data, size_t size,
                         uint32_t timeout_ms) {
    (void)timeout_ms; // the model takes every byte at once
    kern::Mutex* mutex = bus_mutex(handle);
    kivo_check(data != nullptr);
    kivo_check(kern::mutex_holder(mutex) == kern::task_current(), "SPI bus not held");
    host::oled_controller().device_write(data, size);
    return true;
}

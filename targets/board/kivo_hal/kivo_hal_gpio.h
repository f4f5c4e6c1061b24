// SPDX-License-Identifier: Apache-2.0
#pragma once

// General-purpose pins by name. The board decides which port and pin each name is.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t index; // the board's pin number
} KivoHalGpioPin;

// The co-processor's shared open-drain request line (either side pulls it low to ask for a
// re-synchronisation of the intercom link).
extern const KivoHalGpioPin gpio_917_irq;
// The back display's OLED controller: data/command select (low: command bytes, high: data bytes), the
// enable of the panel's drive supply (high: on), and the controller's frame signal (an input that rises as
// the controller starts to show each frame).
extern const KivoHalGpioPin gpio_back_display_dc;
extern const KivoHalGpioPin gpio_back_display_power_en;
extern const KivoHalGpioPin gpio_back_display_frame;

typedef enum {
    KivoHalGpioModeInput = 0,             // reads the level, drives nothing
    KivoHalGpioModeOutputPushPull = 1,    // drives both levels
    KivoHalGpioModeOutputOpenDrain = 2,   // drives low, releases for high
    KivoHalGpioModeInterruptFall = 3,     // input; the attached callback runs on each falling edge
    KivoHalGpioModeInterruptRise = 4,     // input; the attached callback runs on each rising edge
    KivoHalGpioModeInterruptRiseFall = 5, // input; the attached callback runs on both edges
} KivoHalGpioMode;

typedef enum {
    KivoHalGpioPullNo = 0,
    KivoHalGpioPullUp = 1,
    KivoHalGpioPullDown = 2,
} KivoHalGpioPull;

// Runs in interrupt context.
typedef void (*KivoHalGpioInterruptCallback)(void* context);

// Threads and interrupts.
void kivo_hal_gpio_init(const KivoHalGpioPin* pin, KivoHalGpioMode mode, KivoHalGpioPull pull);
// Output modes only: true drives high (open drain: releases the line), false drives low.
void kivo_hal_gpio_write(const KivoHalGpioPin* pin, bool state);
// The line's level.
bool kivo_hal_gpio_read(const KivoHalGpioPin* pin);
// Attaching to a pin that has a callback is a crash.
void kivo_hal_gpio_add_int_callback(const KivoHalGpioPin* pin, KivoHalGpioInterruptCallback callback,
                                    void* context);
// No-op when none is attached. Safe inside the pin's own callback.
void kivo_hal_gpio_remove_int_callback(const KivoHalGpioPin* pin);

#ifdef __cplusplus
}
#endif

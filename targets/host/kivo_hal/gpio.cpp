// SPDX-License-Identifier: Apache-2.0
// Pins of the host board: each named pin is a line model.

#include "kivo_hal_gpio.h"

#include "core/check.h"
#include "intercom_wires.h"

const KivoHalGpioPin gpio_917_irq = {0};

namespace {

host::OpenDrainLine& line_of(const KivoHalGpioPin* pin) {
    kivo_check(pin != nullptr && pin->index == gpio_917_irq.index, "unknown pin");
    return host::intercom_wires().sync_line;
}

host::OpenDrainLine::PinMode pin_mode(KivoHalGpioMode mode) {
    using PinMode = host::OpenDrainLine::PinMode;
    switch (mode) {
    case KivoHalGpioModeInput:
        return PinMode::Input;
    case KivoHalGpioModeOutputPushPull:
        return PinMode::OutputPushPull;
    case KivoHalGpioModeOutputOpenDrain:
        return PinMode::OutputOpenDrain;
    case KivoHalGpioModeInterruptFall:
        return PinMode::InterruptFall;
    case KivoHalGpioModeInterruptRise:
        return PinMode::InterruptRise;
    case KivoHalGpioModeInterruptRiseFall:
        return PinMode::InterruptBoth;
    }
    kivo_crash("bad pin mode");
}

} // namespace

void kivo_hal_gpio_init(const KivoHalGpioPin* pin, KivoHalGpioMode mode, KivoHalGpioPull pull) {
    // The line has its pull-up on the board; the pin's own pull changes nothing here.
    (void)pull;
    line_of(pin).device_set_mode(pin_mode(mode));
}

void kivo_hal_gpio_write(const KivoHalGpioPin* pin, bool state) {
    line_of(pin).device_write(state);
}

bool kivo_hal_gpio_read(const KivoHalGpioPin* pin) {
    return line_of(pin).level();
}

void kivo_hal_gpio_add_int_callback(const KivoHalGpioPin* pin, KivoHalGpioInterruptCallback callback,
                                    void* context) {
    kivo_check(callback != nullptr);
    kivo_check(line_of(pin).device_attach(callback, context), "pin interrupt in use");
}

void kivo_hal_gpio_remove_int_callback(const KivoHalGpioPin* pin) {
    line_of(pin).device_detach();
}

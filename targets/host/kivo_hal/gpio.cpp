// SPDX-License-Identifier: Apache-2.0
// Pins of the host board: each named pin is the device's end of a line of a model.

#include "kivo_hal_gpio.h"

#include "core/check.h"
#include "intercom_wires.h"
#include "oled_controller.h"

// Each index selects a model line in line_of below: 0 the intercom sync line, 1 to 3 the OLED
// controller's DC, supply and frame pins.
const KivoHalGpioPin gpio_917_irq = {0};
const KivoHalGpioPin gpio_back_display_dc = {1};
const KivoHalGpioPin gpio_back_display_power_en = {2};
const KivoHalGpioPin gpio_back_display_frame = {3};

namespace {

// Resolves a pin to the model line it drives; a null pin or an index other than 0 to 3 crashes
// instead of returning a line.
host::DevicePin& line_of(const KivoHalGpioPin* pin) {
    kivo_check(pin != nullptr, "unknown pin");
    switch (pin->index) {
    case 0:
        return host::intercom_wires().sync_line;
    case 1:
        return host::oled_controller().dc_pin();
    case 2:
        return host::oled_controller().supply_pin();
    case 3:
        return host::oled_controller().frame_pin();
    default:
        kivo_crash("unknown pin");
    }
}

// Maps each device mode to the line model's mode, with rise-and-fall becoming InterruptBoth; a
// value outside the enum leaves the switch and crashes.
host::DevicePin::Mode pin_mode(KivoHalGpioMode mode) {
    using Mode = host::DevicePin::Mode;
    switch (mode) {
    case KivoHalGpioModeInput:
        return Mode::Input;
    case KivoHalGpioModeOutputPushPull:
        return Mode::OutputPushPull;
    case KivoHalGpioModeOutputOpenDrain:
        return Mode::OutputOpenDrain;
    case KivoHalGpioModeInterruptFall:
        return Mode::InterruptFall;
    case KivoHalGpioModeInterruptRise:
        return Mode::InterruptRise;
    case KivoHalGpioModeInterruptRiseFall:
        return Mode::InterruptBoth;
    }
    kivo_crash("bad pin mode");
}

} // namespace

void kivo_hal_gpio_init(const KivoHalGpioPin* pin, KivoHalGpioMode mode, KivoHalGpioPull pull) {
    // Every line has its pull on the board; the pin's own pull changes nothing here.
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
    // Each line holds one interrupt callback: when device_attach reports it taken, this crashes
    // rather than replacing the callback already there.
    kivo_check(line_of(pin).device_attach(callback, context), "pin interrupt in use");
}

void kivo_hal_gpio_remove_int_callback(const KivoHalGpioPin* pin) {
    // Frees the line's interrupt slot, so a later add_int_callback on the same pin can attach
    // again.
    line_of(pin).device_detach();
}
